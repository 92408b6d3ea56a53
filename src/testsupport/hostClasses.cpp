// The R side of creation by name in the script-host harness (test support,
// internal): the messages that register the classes a case serves with the
// host, revoke them, and answer a creation the host's class object asks
// for. The objects themselves are made in R, through comCreate().
#include "base/trap.h"
#include "convert/converters.h"
#include "testsupport/hostBridge.h"
#include "testsupport/hostWire.h"

using hostwire::Reader;
using hostwire::Writer;

namespace {

Reader readerOf(SEXP message, hostwire::MessageKind kind) {
  if (TYPEOF(message) != RAWSXP || XLENGTH(message) == 0 || RAW(message)[0] != kind)
    Rf_error("Expected a message of kind '%c'", (char)kind);
  return Reader(RAW(message) + 1, (size_t)XLENGTH(message) - 1);
}

void writeText(Writer& out, SEXP text) {
  BSTR wide = narrowToBstr(narrowFromR(text));
  out.bstr(wide);
  SysFreeString(wide);
}

// The message `write` writes, as an R raw vector; what was written is freed
// also when an R error cuts the writing short.
template <typename Write>
SEXP messageOf(Write&& write) {
  Writer out;
  guardUnwind([&] { write(out); }, [&] { std::vector<uint8_t>().swap(out.bytes); });
  return rawFrom(out.bytes);
}

}  // namespace

// The classes the host is to register: progids, clsids and descriptions,
// character vectors of one length.
extern "C" SEXP R_hostClassesMessage(SEXP progids, SEXP clsids, SEXP descriptions) {
  if (!Rf_isString(progids) || !Rf_isString(clsids) || !Rf_isString(descriptions) ||
      XLENGTH(clsids) != XLENGTH(progids) || XLENGTH(descriptions) != XLENGTH(progids))
    Rf_error("ProgIDs, class identifiers and descriptions are strings of one length");
  return messageOf([&](Writer& out) {
    out.u8(hostwire::kClasses);
    out.u32((uint32_t)XLENGTH(progids));
    for (R_xlen_t i = 0; i < XLENGTH(progids); ++i) {
      writeText(out, STRING_ELT(progids, i));
      writeText(out, STRING_ELT(clsids, i));
      writeText(out, STRING_ELT(descriptions, i));
    }
  });
}

// The host's statuses, one for each class, as doubles.
extern "C" SEXP R_hostClassesReply(SEXP message) {
  Reader in = readerOf(message, hostwire::kClassesReply);
  uint32_t n = in.u32();
  if (in.failed || n > (uint32_t)(XLENGTH(message) / 4)) Rf_error("A malformed class reply");
  SEXP statuses = PROTECT(Rf_allocVector(REALSXP, n));
  for (uint32_t i = 0; i < n; ++i) REAL(statuses)[i] = (double)(HRESULT)in.u32();
  if (in.failed || !in.atEnd()) Rf_error("A malformed class reply");
  UNPROTECT(1);
  return statuses;
}

// What the host left after revoking its classes: c(keys, reachable), the
// registry keys still there and the classes a client still reaches.
extern "C" SEXP R_hostRevokeReply(SEXP message) {
  Reader in = readerOf(message, hostwire::kRevokeReply);
  uint32_t keys = in.u32();
  uint32_t reachable = in.u32();
  if (in.failed || !in.atEnd()) Rf_error("A malformed revocation reply");
  SEXP left = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(left)[0] = (int)keys;
  INTEGER(left)[1] = (int)reachable;
  UNPROTECT(1);
  return left;
}

// The ProgID a client in the host asks to create.
extern "C" SEXP R_hostCreateRequest(SEXP message) {
  Reader in = readerOf(message, hostwire::kCreate);
  BSTR progid = in.bstr();
  if (in.failed || !in.atEnd() || progid == nullptr) {
    SysFreeString(progid);
    Rf_error("A malformed creation request");
  }
  SEXP text = R_NilValue;
  guardUnwind([&] { text = Rf_ScalarString(mkCharNarrow(FromBstr(progid))); },
              [&] { SysFreeString(progid); });
  SysFreeString(progid);
  return text;
}

// The answer to a creation: the status, the id of the object made (0 for
// none) and, after a failure, its description.
extern "C" SEXP R_hostCreateReply(SEXP status, SEXP id, SEXP description) {
  if (!Rf_isString(description) || XLENGTH(description) != 1)
    Rf_error("The description is one string");
  return messageOf([&](Writer& out) {
    out.u8(hostwire::kCreateReply);
    // Signed or as the unsigned pattern, the same 32 bits.
    out.u32((uint32_t)(int64_t)Rf_asReal(status));
    out.u32((uint32_t)Rf_asInteger(id));
    writeText(out, STRING_ELT(description, 0));
  });
}

extern const R_CallMethodDef hostClassesCallMethods[] = {
    QUILL_CALL(R_hostClassesMessage, 3),
    QUILL_CALL(R_hostClassesReply, 1),
    QUILL_CALL(R_hostRevokeReply, 1),
    QUILL_CALL(R_hostCreateRequest, 1),
    QUILL_CALL(R_hostCreateReply, 3),
    {nullptr, nullptr, 0},
};
