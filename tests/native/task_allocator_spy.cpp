// The count of live task-allocator blocks that the tests compare on Windows,
// where the system keeps no counts a test could read: a spy registered with
// COM sees every allocation and free, and the BSTR cache is turned off so
// that a freed string is really freed.
#ifdef _WIN32
#include "platform/com_object.h"
#include "test_support.h"

QUILL_COM_INTERFACE(IMallocSpy, IUnknown)

namespace {

// Lives as long as the process.
class TaskAllocatorSpy final : public ComStatic<IMallocSpy> {
 public:
  LONG live = 0;

  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T cbRequest) override { return cbRequest; }
  void* STDMETHODCALLTYPE PostAlloc(void* pActual) override {
    if (pActual != nullptr) InterlockedIncrement(&live);
    return pActual;
  }
  void* STDMETHODCALLTYPE PreFree(void* pRequest, BOOL fSpyed) override {
    if (pRequest != nullptr && fSpyed) InterlockedDecrement(&live);
    return pRequest;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* pRequest, SIZE_T cbRequest, void** ppNewRequest, BOOL fSpyed) override {
    // A reallocation of a block not seen before is a new block; one to no
    // bytes frees it.
    if (pRequest == nullptr || !fSpyed) {
      if (cbRequest != 0) InterlockedIncrement(&live);
    } else if (cbRequest == 0) {
      InterlockedDecrement(&live);
    }
    *ppNewRequest = pRequest;
    return cbRequest;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* pActual, BOOL) override { return pActual; }
  void* STDMETHODCALLTYPE PreGetSize(void* pRequest, BOOL) override { return pRequest; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T cbActual, BOOL) override { return cbActual; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* pRequest, BOOL) override { return pRequest; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int fActual) override { return fActual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

TaskAllocatorSpy spy;

}  // namespace

void installTaskAllocatorSpy() {
  // Exported by oleaut32 without a declaration in its header.
  typedef void(WINAPI * NoCache)();
  auto noCache = reinterpret_cast<NoCache>(GetProcAddress(GetModuleHandleA("oleaut32.dll"), "SetOaNoCache"));
  ASSERT_NE(noCache, nullptr);
  noCache();
  ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
}

long taskAllocatorBlocks() { return spy.live; }

#endif
