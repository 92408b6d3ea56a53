/*
 * Exercises COM error objects and the slot in which each thread keeps its current one. makeError
 * gives its caller one reference, SetErrorInfo adds one for the slot, and GetErrorInfo passes the
 * slot's reference on to whoever asks. The tests follow that ownership through the counts Release
 * returns, so an added or dropped Release changes what the later lines expect.
 */
#include <thread>

#include "test_support.h"

namespace {

class ErrorInfoTest : public LiveCountsTest {};

// A new error object with the given source and description, as IErrorInfo.
IErrorInfo* makeError(const OLECHAR* source, const OLECHAR* description) {
  ICreateErrorInfo* create = nullptr;
  EXPECT_EQ(CreateErrorInfo(&create), S_OK);
  // The setters take pointers to non-const text, hence the copies. Each text must fit in 64
  // characters with its terminator, which the + 1 below includes.
  OLECHAR sourceCopy[64], descriptionCopy[64];
  std::char_traits<OLECHAR>::copy(sourceCopy, source, std::char_traits<OLECHAR>::length(source) + 1);
  std::char_traits<OLECHAR>::copy(descriptionCopy, description,
                                   std::char_traits<OLECHAR>::length(description) + 1);
  create->SetSource(sourceCopy);
  create->SetDescription(descriptionCopy);
  sourceCopy[0] = OLESTR('#');  // the object keeps its own copy
  IErrorInfo* info = nullptr;
  EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  // QueryInterface added a reference, so this leaves exactly one, which the caller must release.
  create->Release();
  return info;
}

OleText sourceOf(IErrorInfo* info) {
  BSTR text = nullptr;
  EXPECT_EQ(info->GetSource(&text), S_OK);
  // The BSTR belongs to the caller, so its text is copied out before it is freed.
  OleText result = textOf(text);
  SysFreeString(text);
  return result;
}

TEST_F(ErrorInfoTest, TheObjectAnswersBothInterfacesAndKeepsCopies) {
  IErrorInfo* info = makeError(OLESTR("Quill"), OLESTR("went wrong"));
  EXPECT_EQ(sourceOf(info), OLESTR("Quill"));
  BSTR description = nullptr;
  ASSERT_EQ(info->GetDescription(&description), S_OK);
  EXPECT_EQ(textOf(description), OLESTR("went wrong"));
  SysFreeString(description);
  // Starts as a non-null dummy to show that a help file never set is written back as null.
  BSTR helpFile = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(info->GetHelpFile(&helpFile), S_OK);
  EXPECT_EQ(helpFile, nullptr);

  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(info->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(&create)), S_OK);
  ASSERT_EQ(create->SetGUID(IID_IDispatch), S_OK);
  create->SetHelpContext(17);
  GUID guid;
  DWORD context = 0;
  info->GetGUID(&guid);
  info->GetHelpContext(&context);
  EXPECT_TRUE(guid == IID_IDispatch);
  EXPECT_EQ(context, 17u);
  void* other = nullptr;
  EXPECT_EQ(info->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // Both interfaces share one count: the query made it 2, this release leaves 1 and the next one
  // frees the object.
  EXPECT_EQ(create->Release(), 1u);
  EXPECT_EQ(info->Release(), 0u);
}

TEST_F(ErrorInfoTest, GetHandsOverTheThreadsObjectAndEmptiesTheSlot) {
  IErrorInfo* info = makeError(OLESTR("first"), OLESTR(""));
  ASSERT_EQ(SetErrorInfo(0, info), S_OK);
  EXPECT_EQ(info->Release(), 1u);  // the slot holds the other reference

  IErrorInfo* got = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
  EXPECT_EQ(got, info);
  // The dummy value shows that asking an empty slot clears the pointer as well as answering
  // S_FALSE.
  got = reinterpret_cast<IErrorInfo*>(1);
  EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
  EXPECT_EQ(got, nullptr);
  // The reference that came out of the slot is still open. `got` was the same object, so it is
  // given back through `info`.
  EXPECT_EQ(info->Release(), 0u);
}

TEST_F(ErrorInfoTest, SetReplacesAndReleasesTheOldObject) {
  IErrorInfo* first = makeError(OLESTR("first"), OLESTR(""));
  IErrorInfo* second = makeError(OLESTR("second"), OLESTR(""));
  SetErrorInfo(0, first);
  SetErrorInfo(0, second);
  // The count went from 1 to 2 when the slot took the object and back to 1 when `second` replaced
  // it.
  EXPECT_EQ(first->Release(), 0u);  // only the test's reference was left
  second->Release();
  IErrorInfo* got = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
  EXPECT_EQ(sourceOf(got), OLESTR("second"));
  got->Release();
  // The slot is already empty after the get above, so this also shows that clearing an empty slot
  // does no harm.
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
}

TEST_F(ErrorInfoTest, EachThreadHasItsOwnSlot) {
  IErrorInfo* mine = makeError(OLESTR("main"), OLESTR(""));
  SetErrorInfo(0, mine);
  // From here the slot alone keeps the object alive.
  mine->Release();
  OleText seenByOther = OLESTR("unset");
  std::thread other([&] {
    IErrorInfo* got = nullptr;
    // The main thread's slot is filled at this moment, so "none" shows that it cannot be seen from
    // here.
    seenByOther = GetErrorInfo(0, &got) == S_FALSE ? OLESTR("none") : OLESTR("some");
    IErrorInfo* theirs = makeError(OLESTR("other"), OLESTR(""));
    SetErrorInfo(0, theirs);  // released when the thread ends
    theirs->Release();
  });
  other.join();
  EXPECT_EQ(seenByOther, OLESTR("none"));
  IErrorInfo* got = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
  EXPECT_EQ(sourceOf(got), OLESTR("main"));
  got->Release();
}

}  // namespace
