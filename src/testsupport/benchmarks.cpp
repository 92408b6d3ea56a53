// Timing loops for `make bench`: a native client's Invoke against the bare
// R call it becomes, in the same loop, and memcpy as the yardstick of the
// bulk conversions. Not part of the package's interface.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>  // for mallinfo2
#endif

#include "base/trap.h"
#include "client/client.h"
#include "convert/converters.h"
#include "log/errorLog.h"
#include "registration.h"
#include "server/serverHandles.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int countOf(SEXP n) {
  int count = Rf_asInteger(n);
  if (count == NA_INTEGER || count < 1) Rf_error("The count must be a positive integer");
  return count;
}

// The Invokes themselves: `count` calls of member `id`, each result
// cleared; the last failure, S_OK when none failed.
HRESULT invokeRepeatedly(IDispatch* dispatch, DISPID id, DISPPARAMS* parms, int count) {
  HRESULT failed = S_OK;
  for (int i = 0; i < count; ++i) {
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, parms,
                                  &result, nullptr, nullptr);
    if (FAILED(hr)) failed = hr;
    VariantClear(&result);
  }
  return failed;
}

}  // namespace

// Seconds per call of `n` Invokes of member `dispid` with the two VT_I4
// arguments a and b (stored last first, as a client stores them), each
// result cleared, and seconds per evaluation of `bare` (a prebuilt call)
// with R_tryEval, in the same loop. With `serving` TRUE the Invokes are
// answered as comServe() answers them, inside servingForeignClients();
// otherwise as a call from outside any R code of ours.
extern "C" SEXP R_benchInvoke(SEXP obj, SEXP dispid, SEXP bare, SEXP n, SEXP serving) {
  if (anyServerFromHandle(obj) == nullptr && !ISCOMIDispatch(obj))
    Rf_error("Expected a server handle or a \"COMIDispatch\" reference");
  IDispatch* dispatch = static_cast<IDispatch*>(interfaceOf(obj));
  DISPID id = (DISPID)Rf_asInteger(dispid);
  int count = countOf(n);

  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  V_VT(&args[0]) = VT_I4;
  V_I4(&args[0]) = 2;
  V_VT(&args[1]) = VT_I4;
  V_I4(&args[1]) = 1;
  DISPPARAMS parms{args, nullptr, 2, 0};
  HRESULT failed = S_OK;
  SEXP stoppedJump = R_NilValue;
  PROTECT_INDEX jumpIndex;
  PROTECT_WITH_INDEX(stoppedJump, &jumpIndex);

  Clock::time_point start = Clock::now();
  if (Rf_asLogical(serving) == TRUE) {
    CallerConditions conditions(CallerConditions::Errors::servingHandler);
    failed = invokeRepeatedly(dispatch, id, &parms, count);
    stoppedJump = conditions.stoppedJump();
    REPROTECT(stoppedJump, jumpIndex);
  } else {
    failed = invokeRepeatedly(dispatch, id, &parms, count);
  }
  double invoke = secondsSince(start) / count;
  if (stoppedJump != R_NilValue) R_ContinueUnwind(stoppedJump);
  if (FAILED(failed)) Rf_error("Invoke failed with 0x%08X", (unsigned)failed);

  int error = 0;
  start = Clock::now();
  for (int i = 0; i < count; ++i) {
    R_tryEval(bare, R_GlobalEnv, &error);
    if (error) break;
  }
  double evaluated = secondsSince(start) / count;
  if (error) Rf_error("The bare call failed");

  SEXP answer = PROTECT(Rf_allocVector(REALSXP, 2));
  REAL(answer)[0] = invoke;
  REAL(answer)[1] = evaluated;
  UNPROTECT(2);
  return answer;
}

// Seconds per memcpy of `bytes` bytes between two buffers touched first,
// the median of `n` copies.
extern "C" SEXP R_benchMemcpy(SEXP bytes, SEXP n) {
  double size = Rf_asReal(bytes);
  if (!(size >= 1)) Rf_error("The size must be at least one byte");
  int count = countOf(n);
  std::vector<char> from((size_t)size, 1), to((size_t)size, 0);
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    Clock::time_point start = Clock::now();
    memcpy(to.data(), from.data(), from.size());
    times.push_back(secondsSince(start));
    // Read back, so that the copy cannot be dropped.
    if (to[(size_t)i % to.size()] != 1) Rf_error("memcpy copied nothing");
  }
  std::sort(times.begin(), times.end());
  return Rf_ScalarReal(times[times.size() / 2]);
}

// Seconds taken to write n trace lines of a conversion's kind, by the path
// the conversions use.
extern "C" SEXP R_benchTraceLines(SEXP n) {
  int count = Rf_asInteger(n);
  Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) traceTextNumber("Converting VARIANT to R ", 5);
  return Rf_ScalarReal(secondsSince(start));
}

// The bytes the C heap has handed out and not had back, NA where the C
// library cannot tell.
extern "C" SEXP R_benchHeapBytes() {
#ifdef __GLIBC__
  struct mallinfo2 heap = mallinfo2();
  return Rf_ScalarReal((double)heap.uordblks + (double)heap.hblkhd);
#else
  return Rf_ScalarReal(NA_REAL);
#endif
}

extern const R_CallMethodDef benchCallMethods[] = {
    QUILL_CALL(R_benchInvoke, 5),
    QUILL_CALL(R_benchMemcpy, 2),
    QUILL_CALL(R_benchTraceLines, 1),
    QUILL_CALL(R_benchHeapBytes, 0),
    {nullptr, nullptr, 0},
};
