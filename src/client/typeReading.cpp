/*
 * Reads structures and referenced types from a foreign ITypeInfo and turns a success whose content
 * is impossible into a failure. Each reader lets structureFrom or interfaceFrom check status and
 * pointer first, and only then looks at counts or kind. A failed call passes its own status on and
 * records nothing, while an impossible answer goes through lie(), so a walk can tell the two
 * apart.
 */
#include "client/typeReading.h"

#include <cstdio>

#include "platform/typeinfo_limits.h"  // for kMostTypeMembers, kMostMemberParameters

namespace {

// snprintf cuts what does not fit; the longest text made here, GetRefTypeInfo with a ten-digit
// reference, takes 26 characters.
std::string indexed(const char* method, UINT index) {
  char text[64];
  std::snprintf(text, sizeof text, "%s(%u)", method, index);
  return text;
}

std::string counted(const std::string& call, long count, const char* what, const char* problem) {
  char text[160];
  std::snprintf(text, sizeof text, "%s answered %ld %s%s", call.c_str(), count, what, problem);
  return text;
}

}  // namespace

// No method clears the text, so after one lie unlessLied() returns even an honest failure
// unchanged.
HRESULT TypeReading::lie(HRESULT status, const std::string& what) {
  if (m_problem.empty()) m_problem = what;
  return status;
}

HRESULT TypeReading::typeAttr(ITypeInfo* info, HeldDesc<TYPEATTR>* attr) {
  HRESULT hr = structureFrom(attr, "GetTypeAttr", "TYPEATTR", [&](TYPEATTR** got) { return info->GetTypeAttr(got); });
  if (FAILED(hr)) return hr;
  // A count equal to the limit passes. On refusal the structure stays in *attr, whose holder gives
  // it back.
  if ((size_t)(*attr)->cFuncs > kMostTypeMembers)
    return lie(TYPE_E_SIZETOOBIG, counted("GetTypeAttr", (*attr)->cFuncs, "functions",
                                          ", more than type information can describe"));
  if ((size_t)(*attr)->cVars > kMostTypeMembers)
    return lie(TYPE_E_SIZETOOBIG, counted("GetTypeAttr", (*attr)->cVars, "variables",
                                          ", more than type information can describe"));
  return hr;
}

HRESULT TypeReading::funcDesc(ITypeInfo* info, UINT index, HeldDesc<FUNCDESC>* desc) {
  std::string call = indexed("GetFuncDesc", index);
  HRESULT hr = structureFrom(desc, call, "FUNCDESC", [&](FUNCDESC** got) { return info->GetFuncDesc(index, got); });
  if (FAILED(hr)) return hr;
  SHORT params = (*desc)->cParams;
  // Tested before the cast below: as size_t, -1 would be huge and be reported as too many
  // parameters.
  if (params < 0) return lie(E_UNEXPECTED, counted(call, params, "parameters", ""));
  if ((size_t)params > kMostMemberParameters)
    return lie(TYPE_E_SIZETOOBIG, counted(call, params, "parameters", ", more than type information can describe"));
  // A null array is accepted when there are no parameters.
  if (params > 0 && (*desc)->lprgelemdescParam == nullptr)
    return lie(E_POINTER, counted(call, params, "parameters", " and no parameter array"));
  return hr;
}

HRESULT TypeReading::varDesc(ITypeInfo* info, UINT index, HeldDesc<VARDESC>* desc) {
  return structureFrom(desc, indexed("GetVarDesc", index), "VARDESC",
                       [&](VARDESC** got) { return info->GetVarDesc(index, got); });
}

HRESULT TypeReading::implementedType(ITypeInfo* coclass, HREFTYPE reference, Held<ITypeInfo>* out) {
  std::string call = indexed("GetRefTypeInfo", reference);
  HRESULT hr = interfaceFrom(out, call, [&](ITypeInfo** got) { return coclass->GetRefTypeInfo(reference, got); });
  if (FAILED(hr)) return hr;
  // Borrows its owner from *out, which outlives this local, so the attributes go back while the
  // type is still held.
  HeldDesc<TYPEATTR> attr(out->get());
  hr = typeAttr(out->get(), &attr);
  if (SUCCEEDED(hr) && attr->typekind == TKIND_COCLASS)
    hr = lie(E_UNEXPECTED, call + " answered a class for an interface the class implements");
  return hr;
}
