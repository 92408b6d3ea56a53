// Test support: what a walk through an object's virtual tables saw, by
// name (statuses, counts, identifiers and texts), for R tests to compare.
#ifndef QUILL_WALKREPORT_H
#define QUILL_WALKREPORT_H

#include <string>
#include <utility>
#include <vector>

#include "base/RUtils.h"
#include "base/heldInterface.h"

class WalkReport {
 public:
  void number(const char* name, double value) { numbers.push_back({name, value}); }
  void status(const char* name, HRESULT hr) { number(name, (double)hr); }
  // Records a call's status; true when it gave something to read, so that
  // a failing answer ends its part of the walk, reported, instead of a
  // crash. got is what the call wrote through, read here, after the call.
  template <class T>
  bool gave(const std::string& name, HRESULT hr, T* const& got) {
    status(name.c_str(), hr);
    return SUCCEEDED(hr) && got != nullptr;
  }
  template <class Interface>
  bool gave(const std::string& name, HRESULT hr, const Held<Interface>& got) {
    status(name.c_str(), hr);
    return SUCCEEDED(hr) && got.get() != nullptr;
  }
  void text(const char* name, BSTR value) {
    texts.push_back({name, value == nullptr ? std::string("<null>") : narrow(value)});
    SysFreeString(value);
  }
  SEXP asR() const {
    SEXP values = PROTECT(Rf_allocVector(VECSXP, (R_xlen_t)(numbers.size() + texts.size())));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, XLENGTH(values)));
    R_xlen_t i = 0;
    for (const auto& n : numbers) {
      SET_VECTOR_ELT(values, i, Rf_ScalarReal(n.second));
      SET_STRING_ELT(names, i++, Rf_mkChar(n.first.c_str()));
    }
    for (const auto& t : texts) {
      SET_VECTOR_ELT(values, i, Rf_mkString(t.second.c_str()));
      SET_STRING_ELT(names, i++, Rf_mkChar(t.first.c_str()));
    }
    Rf_setAttrib(values, R_NamesSymbol, names);
    UNPROTECT(2);
    return values;
  }

 private:
  static std::string narrow(BSTR text) {
    std::string out;
    // Each UTF-16 unit from 0x80 up becomes one '?', so a surrogate pair gives two.
    for (UINT i = 0; i < SysStringLen(text); ++i) out += text[i] < 0x80 ? (char)text[i] : '?';
    return out;
  }
  std::vector<std::pair<std::string, double>> numbers;
  std::vector<std::pair<std::string, std::string>> texts;
};

#endif
