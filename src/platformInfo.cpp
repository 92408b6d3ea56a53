// What the platform layer can tell R about itself, for tests and users.
#include <fcntl.h>

#include <cstdio>

#include "RUtils.h"
#include "registration.h"

#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define open _open
#else
#include <unistd.h>
#endif

// Live BSTRs, SAFEARRAYs and heap blocks; NA where the platform keeps no counts.
extern "C" SEXP R_platformLiveCounts() {
  PlatformLiveCounts counts;
  bool known = platformLiveCounts(&counts);
  SEXP result = PROTECT(Rf_allocVector(REALSXP, 3));
  REAL(result)[0] = known ? (double)counts.bstrs : NA_REAL;
  REAL(result)[1] = known ? (double)counts.safeArrays : NA_REAL;
  REAL(result)[2] = known ? (double)counts.heapBlocks : NA_REAL;
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(names, 0, Rf_mkChar("bstrs"));
  SET_STRING_ELT(names, 1, Rf_mkChar("safeArrays"));
  SET_STRING_ELT(names, 2, Rf_mkChar("heapBlocks"));
  Rf_setAttrib(result, R_NamesSymbol, names);
  UNPROTECT(2);
  return result;
}

// The process's standard error stream sent to a file for a while, so that
// the lines the library writes there can be read back. Every C stream is
// flushed (fflush(nullptr)) so that pending text lands on the right side of
// the switch.
static int savedStderr = -1;

extern "C" SEXP R_redirectStderr(SEXP path) {
  if (savedStderr != -1) Rf_error("Standard error is already redirected");
  fflush(nullptr);
  int fd = open(CHAR(STRING_ELT(path, 0)), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) Rf_error("Can't open %s", CHAR(STRING_ELT(path, 0)));
  savedStderr = dup(2);
  dup2(fd, 2);
  close(fd);
  return R_NilValue;
}

extern "C" SEXP R_restoreStderr() {
  if (savedStderr == -1) return R_NilValue;
  fflush(nullptr);
  dup2(savedStderr, 2);
  close(savedStderr);
  savedStderr = -1;
  return R_NilValue;
}

extern const R_CallMethodDef platformCallMethods[] = {
    QUILL_CALL(R_platformLiveCounts, 0),
    QUILL_CALL(R_redirectStderr, 1),
    QUILL_CALL(R_restoreStderr, 0),
    {nullptr, nullptr, 0},
};
