// The apartment each thread enters with CoInitializeEx, which the class
// object functions require: a thread in none of its own is served only
// while some thread holds the process's multithreaded apartment.
#include <atomic>

#include "platform/apartment.h"
#include "platform/class_objects_api.h"

namespace {

struct ThreadApartment {
  ULONG entries = 0;  // CoInitializeEx calls not yet matched by CoUninitialize
  DWORD model = 0;    // COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED
};

thread_local ThreadApartment apartment;

// Threads inside the multithreaded apartment.
std::atomic<long> multithreadedThreads{0};

}  // namespace

HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved != nullptr) return E_INVALIDARG;
  DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
  if (apartment.entries > 0 && apartment.model != model) return RPC_E_CHANGED_MODE;
  if (apartment.entries++ > 0) return S_FALSE;
  apartment.model = model;
  if (model == COINIT_MULTITHREADED) ++multithreadedThreads;
  return S_OK;
}

void WINAPI CoUninitialize() {
  if (apartment.entries == 0) return;
  if (--apartment.entries == 0 && apartment.model == COINIT_MULTITHREADED) --multithreadedThreads;
}

namespace quill_platform {

bool inApartment() { return apartment.entries > 0 || multithreadedThreads.load() > 0; }

}  // namespace quill_platform
