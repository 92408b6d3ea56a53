#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "convert/blockCopy.h"

namespace {

// Copies of every shape the streamed copy splits: targets off the 16-byte
// alignment by each amount, lengths with and without a ragged tail, and
// blocks on both sides of the size where streaming starts.
TEST(BlockCopyTest, CopiesEveryByteAndNothingBeyond) {
  const size_t sizes[] = {0, 1, 100, (size_t(1) << 20) - 1, size_t(1) << 20, (size_t(3) << 20) + 37};
  std::vector<unsigned char> source((size_t(3) << 20) + 64);
  for (size_t i = 0; i < source.size(); ++i) source[i] = (unsigned char)(i * 7 + 3);
  for (size_t size : sizes) {
    for (size_t offset : {0, 1, 8, 15}) {
      std::vector<unsigned char> target(size + 64, 0xEE);
      copyBlock(target.data() + 16 + offset, source.data() + offset, size);
      size_t wrong = 0;
      for (size_t i = 0; i < size; ++i) wrong += target[16 + offset + i] != source[offset + i];
      EXPECT_EQ(wrong, 0u) << size << " bytes at offset " << offset;
      for (size_t i = 0; i < 16 + offset; ++i) ASSERT_EQ(target[i], 0xEE) << "before, " << size;
      for (size_t i = 16 + offset + size; i < target.size(); ++i) ASSERT_EQ(target[i], 0xEE) << "after, " << size;
    }
  }
}

}  // namespace
