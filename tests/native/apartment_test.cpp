#include <thread>

#include "test_support.h"

namespace {

// The tests run on the main thread, in a single-threaded apartment, as R's
// thread is when the library has entered one.
class ApartmentEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
#ifdef _WIN32
    installTaskAllocatorSpy();
#endif
  }
  void TearDown() override { CoUninitialize(); }
};

::testing::Environment* const apartment = ::testing::AddGlobalTestEnvironment(new ApartmentEnvironment);

}  // namespace
