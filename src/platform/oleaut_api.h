// The OLE Automation functions: BSTRs, VARIANTs, SAFEARRAYs, the
// per-thread error object and type libraries.
#ifndef QUILL_PLATFORM_OLEAUT_API_H
#define QUILL_PLATFORM_OLEAUT_API_H

#include "platform/interfaces.h"
#include "platform/status_codes.h"

// Lists the Automation functions in one X-macro table per family, then expands each table into
// declarations at the end. A row gives X the return type, the name and the parenthesised
// parameters, and the definition elsewhere must agree with it. In the string family the unit
// matters: SysAllocStringLen and SysStringLen count OLECHARs, while the ByteLen pair counts bytes,
// so three characters are 6 bytes.
#define QUILL_BSTR_FUNCTIONS(X)                                \
  X(BSTR, SysAllocString, (const OLECHAR* psz))                \
  X(BSTR, SysAllocStringLen, (const OLECHAR* strIn, UINT ui))  \
  X(BSTR, SysAllocStringByteLen, (LPCSTR psz, UINT len))       \
  X(UINT, SysStringLen, (BSTR pbstr))                          \
  X(UINT, SysStringByteLen, (BSTR bstr))                       \
  X(void, SysFreeString, (BSTR bstrString))

// VariantInit marks raw storage as empty and releases nothing, so using it on a filled VARIANT
// leaks what that held; VariantClear is the one that releases. VariantCopyInd also follows a
// VT_BYREF source to the value it points at.
#define QUILL_VARIANT_FUNCTIONS(X)                                                      \
  X(void, VariantInit, (VARIANTARG * pvarg))                                            \
  X(HRESULT, VariantClear, (VARIANTARG * pvarg))                                        \
  X(HRESULT, VariantCopy, (VARIANTARG * pvargDest, VARIANTARG * pvargSrc))         \
  X(HRESULT, VariantCopyInd, (VARIANT * pvarDest, VARIANTARG * pvargSrc))          \
  X(HRESULT, VariantChangeType,                                                         \
    (VARIANTARG * pvargDest, VARIANTARG * pvarSrc, USHORT wFlags, VARTYPE vt))     \
  X(HRESULT, VariantChangeTypeEx,                                                       \
    (VARIANTARG * pvargDest, VARIANTARG * pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt))

// Bounds are inclusive: a vector with lLbound 2 and cElements 3 has upper bound 4, and an empty
// one has an upper bound one below its lower. GetLBound and GetUBound number dimensions from 1.
// Each Lock or AccessData needs its matching Unlock or UnaccessData, because a locked array cannot
// be destroyed. After SafeArrayAllocDescriptor the caller fills in the bounds before
// SafeArrayAllocData, which sizes the memory from them.
#define QUILL_SAFEARRAY_FUNCTIONS(X)                                                   \
  X(SAFEARRAY*, SafeArrayCreate, (VARTYPE vt, UINT cDims, SAFEARRAYBOUND * rgsabound)) \
  X(SAFEARRAY*, SafeArrayCreateVector, (VARTYPE vt, LONG lLbound, ULONG cElements))    \
  X(HRESULT, SafeArrayAllocDescriptor, (UINT cDims, SAFEARRAY * *ppsaOut))             \
  X(HRESULT, SafeArrayAllocDescriptorEx, (VARTYPE vt, UINT cDims, SAFEARRAY * *ppsaOut)) \
  X(HRESULT, SafeArrayAllocData, (SAFEARRAY * psa))                                    \
  X(HRESULT, SafeArrayDestroy, (SAFEARRAY * psa))                                      \
  X(HRESULT, SafeArrayDestroyData, (SAFEARRAY * psa))                                  \
  X(HRESULT, SafeArrayDestroyDescriptor, (SAFEARRAY * psa))                            \
  X(UINT, SafeArrayGetDim, (SAFEARRAY * psa))                                          \
  X(UINT, SafeArrayGetElemsize, (SAFEARRAY * psa))                                     \
  X(HRESULT, SafeArrayGetLBound, (SAFEARRAY * psa, UINT nDim, LONG * plLbound))        \
  X(HRESULT, SafeArrayGetUBound, (SAFEARRAY * psa, UINT nDim, LONG * plUbound))        \
  X(HRESULT, SafeArrayGetVartype, (SAFEARRAY * psa, VARTYPE * pvt))                    \
  X(HRESULT, SafeArrayLock, (SAFEARRAY * psa))                                         \
  X(HRESULT, SafeArrayUnlock, (SAFEARRAY * psa))                                       \
  X(HRESULT, SafeArrayAccessData, (SAFEARRAY * psa, void** ppvData))                   \
  X(HRESULT, SafeArrayUnaccessData, (SAFEARRAY * psa))                                 \
  X(HRESULT, SafeArrayPtrOfIndex, (SAFEARRAY * psa, LONG * rgIndices, void** ppvData)) \
  X(HRESULT, SafeArrayGetElement, (SAFEARRAY * psa, LONG * rgIndices, void* pv))       \
  X(HRESULT, SafeArrayPutElement, (SAFEARRAY * psa, LONG * rgIndices, void* pv))       \
  X(HRESULT, SafeArrayCopy, (SAFEARRAY * psa, SAFEARRAY * *ppsaOut))

// GetErrorInfo hands the thread's error object to the caller, who must release it, and leaves the
// thread with none, so a second call in a row returns S_FALSE.
#define QUILL_ERRORINFO_FUNCTIONS(X)                                \
  X(HRESULT, CreateErrorInfo, (ICreateErrorInfo * *pperrinfo))      \
  X(HRESULT, GetErrorInfo, (ULONG dwReserved, IErrorInfo * *pperrinfo)) \
  X(HRESULT, SetErrorInfo, (ULONG dwReserved, IErrorInfo * perrinfo))

// Type libraries: the writer, the standard OLE library (the one library
// the layer registers) and the hash of names that binding by name uses.
#define QUILL_TYPELIB_FUNCTIONS(X)                                                              \
  X(HRESULT, CreateTypeLib2, (SYSKIND syskind, LPCOLESTR szFile, ICreateTypeLib2 * *ppctlib))  \
  X(HRESULT, LoadRegTypeLib,                                                                   \
    (REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib * *pptlib))            \
  X(ULONG, LHashValOfNameSys, (SYSKIND syskind, LCID lcid, const OLECHAR* szName))

// A new row needs no change here, but a new table needs its own expansion line.
QUILL_BSTR_FUNCTIONS(QUILL_DECLARE_FUNCTION)
QUILL_VARIANT_FUNCTIONS(QUILL_DECLARE_FUNCTION)
QUILL_SAFEARRAY_FUNCTIONS(QUILL_DECLARE_FUNCTION)
QUILL_ERRORINFO_FUNCTIONS(QUILL_DECLARE_FUNCTION)
QUILL_TYPELIB_FUNCTIONS(QUILL_DECLARE_FUNCTION)

#endif
