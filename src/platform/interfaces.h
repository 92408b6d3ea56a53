// The COM interfaces the library implements or calls, as abstract classes
// whose virtual tables have exactly the platform's slot order (so there is
// no virtual destructor), and their interface identifiers.
#ifndef QUILL_PLATFORM_INTERFACES_H
#define QUILL_PLATFORM_INTERFACES_H

#include "platform/automation_types.h"
#include "platform/connection_types.h"
#include "platform/guid.h"
#include "platform/typeinfo_types.h"

// Each list holds one interface's own methods in slot order.
#define QUILL_IUNKNOWN_METHODS(X)                                \
  X(HRESULT, QueryInterface, (REFIID riid, void** ppvObject))    \
  X(ULONG, AddRef, ())                                           \
  X(ULONG, Release, ())

// These follow the three IUnknown slots, so counting from 0 GetTypeInfoCount is slot 3 and Invoke
// is slot 6. A client first turns a name into a DISPID with GetIDsOfNames and then passes that
// DISPID to Invoke. Each parameter list is wrapped in parentheses so that its commas do not split
// the macro argument.
#define QUILL_IDISPATCH_METHODS(X)                                                   \
  X(HRESULT, GetTypeInfoCount, (UINT * pctinfo))                                     \
  X(HRESULT, GetTypeInfo, (UINT iTInfo, LCID lcid, ITypeInfo * *ppTInfo))            \
  X(HRESULT, GetIDsOfNames,                                                          \
    (REFIID riid, LPOLESTR * rgszNames, UINT cNames, LCID lcid, DISPID * rgDispId))  \
  X(HRESULT, Invoke,                                                                 \
    (DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS * pDispParams, \
     VARIANT * pVarResult, EXCEPINFO * pExcepInfo, UINT * puArgErr))

// The reading side of an error object. The strings come back as BSTRs that the caller must free;
// ErrorObject in errorinfo.cpp answers with fresh copies.
#define QUILL_IERRORINFO_METHODS(X)                         \
  X(HRESULT, GetGUID, (GUID * pGUID))                       \
  X(HRESULT, GetSource, (BSTR * pBstrSource))               \
  X(HRESULT, GetDescription, (BSTR * pBstrDescription))     \
  X(HRESULT, GetHelpFile, (BSTR * pBstrHelpFile))           \
  X(HRESULT, GetHelpContext, (DWORD * pdwHelpContext))

// The writing counterpart of the list above: the same five values in the same order, but in a
// separate virtual table. A client moves from one interface to the other through QueryInterface,
// not by casting the pointer.
#define QUILL_ICREATEERRORINFO_METHODS(X)                   \
  X(HRESULT, SetGUID, (REFGUID rguid))                      \
  X(HRESULT, SetSource, (LPOLESTR szSource))                \
  X(HRESULT, SetDescription, (LPOLESTR szDescription))      \
  X(HRESULT, SetHelpFile, (LPOLESTR szHelpFile))            \
  X(HRESULT, SetHelpContext, (DWORD dwHelpContext))

// By COM convention S_OK says that the methods of the interface riid leave an error object behind
// when they fail, and S_FALSE says that they do not.
#define QUILL_ISUPPORTERRORINFO_METHODS(X) \
  X(HRESULT, InterfaceSupportsErrorInfo, (REFIID riid))

// Next returns S_FALSE when it delivers fewer than celt items. pCeltFetched may be null only when
// celt is 1. The caller clears the VARIANTs it receives.
#define QUILL_IENUMVARIANT_METHODS(X)                                   \
  X(HRESULT, Next, (ULONG celt, VARIANT * rgVar, ULONG * pCeltFetched)) \
  X(HRESULT, Skip, (ULONG celt))                                        \
  X(HRESULT, Reset, ())                                                 \
  X(HRESULT, Clone, (IEnumVARIANT * *ppEnum))

// Nineteen methods, slots 3 to 21. What GetTypeAttr, GetFuncDesc and GetVarDesc hand out stays the
// property of the type info and must go back through the matching Release method at the end of the
// list, not to an allocator. GetIDsOfNames and Invoke share their names with those of IDispatch
// but take other parameters: this Invoke needs the instance to call on and has no riid or lcid.
#define QUILL_ITYPEINFO_METHODS(X)                                                       \
  X(HRESULT, GetTypeAttr, (TYPEATTR * *ppTypeAttr))                                      \
  X(HRESULT, GetTypeComp, (ITypeComp * *ppTComp))                                        \
  X(HRESULT, GetFuncDesc, (UINT index, FUNCDESC * *ppFuncDesc))                          \
  X(HRESULT, GetVarDesc, (UINT index, VARDESC * *ppVarDesc))                             \
  X(HRESULT, GetNames, (MEMBERID memid, BSTR * rgBstrNames, UINT cMaxNames, UINT * pcNames)) \
  X(HRESULT, GetRefTypeOfImplType, (UINT index, HREFTYPE * pRefType))                    \
  X(HRESULT, GetImplTypeFlags, (UINT index, INT * pImplTypeFlags))                       \
  X(HRESULT, GetIDsOfNames, (LPOLESTR * rgszNames, UINT cNames, MEMBERID * pMemId))      \
  X(HRESULT, Invoke,                                                                     \
    (PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS * pDispParams,           \
     VARIANT * pVarResult, EXCEPINFO * pExcepInfo, UINT * puArgErr))                     \
  X(HRESULT, GetDocumentation,                                                           \
    (MEMBERID memid, BSTR * pBstrName, BSTR * pBstrDocString, DWORD * pdwHelpContext,    \
     BSTR * pBstrHelpFile))                                                              \
  X(HRESULT, GetDllEntry,                                                                \
    (MEMBERID memid, INVOKEKIND invKind, BSTR * pBstrDllName, BSTR * pBstrName,          \
     WORD * pwOrdinal))                                                                  \
  X(HRESULT, GetRefTypeInfo, (HREFTYPE hRefType, ITypeInfo * *ppTInfo))                  \
  X(HRESULT, AddressOfMember, (MEMBERID memid, INVOKEKIND invKind, PVOID * ppv))         \
  X(HRESULT, CreateInstance, (IUnknown * pUnkOuter, REFIID riid, PVOID * ppvObj))        \
  X(HRESULT, GetMops, (MEMBERID memid, BSTR * pBstrMops))                                \
  X(HRESULT, GetContainingTypeLib, (ITypeLib * *ppTLib, UINT * pIndex))                  \
  X(void, ReleaseTypeAttr, (TYPEATTR * pTypeAttr))                                       \
  X(void, ReleaseFuncDesc, (FUNCDESC * pFuncDesc))                                       \
  X(void, ReleaseVarDesc, (VARDESC * pVarDesc))

// GetTypeInfoCount returns the number itself, unlike the IDispatch method of that name, which
// returns an HRESULT and writes through a pointer. Valid indexes run from 0 to that number less
// one; GetDocumentation also takes -1, meaning the library itself. A TLIBATTR from GetLibAttr goes
// back through ReleaseTLibAttr.
#define QUILL_ITYPELIB_METHODS(X)                                                        \
  X(UINT, GetTypeInfoCount, ())                                                          \
  X(HRESULT, GetTypeInfo, (UINT index, ITypeInfo * *ppTInfo))                            \
  X(HRESULT, GetTypeInfoType, (UINT index, TYPEKIND * pTKind))                           \
  X(HRESULT, GetTypeInfoOfGuid, (REFGUID guid, ITypeInfo * *ppTinfo))                    \
  X(HRESULT, GetLibAttr, (TLIBATTR * *ppTLibAttr))                                       \
  X(HRESULT, GetTypeComp, (ITypeComp * *ppTComp))                                        \
  X(HRESULT, GetDocumentation,                                                           \
    (INT index, BSTR * pBstrName, BSTR * pBstrDocString, DWORD * pdwHelpContext,         \
     BSTR * pBstrHelpFile))                                                              \
  X(HRESULT, IsName, (LPOLESTR szNameBuf, ULONG lHashVal, BOOL * pfName))                \
  X(HRESULT, FindName,                                                                   \
    (LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo * *ppTInfo, MEMBERID * rgMemId,       \
     USHORT * pcFound))                                                                  \
  X(void, ReleaseTLibAttr, (TLIBATTR * pTLibAttr))

// The type info it hands out describes the object's coclass, and the caller releases it.
#define QUILL_IPROVIDECLASSINFO_METHODS(X) X(HRESULT, GetClassInfo, (ITypeInfo * *ppTI))

// Extends IProvideClassInfo, so GetGUID is slot 4, after GetClassInfo in slot 3. dwGuidKind takes
// a GUIDKIND value from connection_types.h.
#define QUILL_IPROVIDECLASSINFO2_METHODS(X) X(HRESULT, GetGUID, (DWORD dwGuidKind, GUID * pGUID))

// Connectable objects: the container a client asks for a source
// interface's connection point, the point it advises, and their enumerators.
#define QUILL_IENUMCONNECTIONS_METHODS(X)                                         \
  X(HRESULT, Next, (ULONG cConnections, LPCONNECTDATA rgcd, ULONG * pcFetched))    \
  X(HRESULT, Skip, (ULONG cConnections))                                          \
  X(HRESULT, Reset, ())                                                           \
  X(HRESULT, Clone, (IEnumConnections * *ppEnum))

// Same shape as the other enumerators, but the items are interface pointers: Next hands each out
// with a count that the caller must release.
#define QUILL_IENUMCONNECTIONPOINTS_METHODS(X)                                          \
  X(HRESULT, Next, (ULONG cConnections, IConnectionPoint * *ppCP, ULONG * pcFetched))    \
  X(HRESULT, Skip, (ULONG cConnections))                                                \
  X(HRESULT, Reset, ())                                                                 \
  X(HRESULT, Clone, (IEnumConnectionPoints * *ppEnum))

// Advise answers a cookie that is the only way to end the connection: the client keeps it and
// passes it to Unadvise. The same pair of sink and cookie is what EnumConnections lists as
// CONNECTDATA. GetConnectionInterface names the interface that the sink is expected to implement.
#define QUILL_ICONNECTIONPOINT_METHODS(X)                                     \
  X(HRESULT, GetConnectionInterface, (IID * pIID))                             \
  X(HRESULT, GetConnectionPointContainer, (IConnectionPointContainer * *ppCPC)) \
  X(HRESULT, Advise, (IUnknown * pUnkSink, DWORD * pdwCookie))                 \
  X(HRESULT, Unadvise, (DWORD dwCookie))                                       \
  X(HRESULT, EnumConnections, (IEnumConnections * *ppEnum))

// FindConnectionPoint is the direct way when the client knows the source interface's identifier;
// EnumConnectionPoints is for discovering what there is.
#define QUILL_ICONNECTIONPOINTCONTAINER_METHODS(X)                  \
  X(HRESULT, EnumConnectionPoints, (IEnumConnectionPoints * *ppEnum)) \
  X(HRESULT, FindConnectionPoint, (REFIID riid, IConnectionPoint * *ppCP))

// The type library writer: what CreateTypeLib2 hands out.
#define QUILL_ICREATETYPEINFO_METHODS(X)                                                 \
  X(HRESULT, SetGuid, (REFGUID guid))                                                    \
  X(HRESULT, SetTypeFlags, (UINT uTypeFlags))                                            \
  X(HRESULT, SetDocString, (LPOLESTR pStrDoc))                                           \
  X(HRESULT, SetHelpContext, (DWORD dwHelpContext))                                      \
  X(HRESULT, SetVersion, (WORD wMajorVerNum, WORD wMinorVerNum))                         \
  X(HRESULT, AddRefTypeInfo, (ITypeInfo * pTInfo, HREFTYPE * phRefType))                 \
  X(HRESULT, AddFuncDesc, (UINT index, FUNCDESC * pFuncDesc))                            \
  X(HRESULT, AddImplType, (UINT index, HREFTYPE hRefType))                               \
  X(HRESULT, SetImplTypeFlags, (UINT index, INT implTypeFlags))                          \
  X(HRESULT, SetAlignment, (WORD cbAlignment))                                           \
  X(HRESULT, SetSchema, (LPOLESTR pStrSchema))                                           \
  X(HRESULT, AddVarDesc, (UINT index, VARDESC * pVarDesc))                               \
  X(HRESULT, SetFuncAndParamNames, (UINT index, LPOLESTR * rgszNames, UINT cNames))      \
  X(HRESULT, SetVarName, (UINT index, LPOLESTR szName))                                  \
  X(HRESULT, SetTypeDescAlias, (TYPEDESC * pTDescAlias))                                 \
  X(HRESULT, DefineFuncAsDllEntry, (UINT index, LPOLESTR szDllName, LPOLESTR szProcName)) \
  X(HRESULT, SetFuncDocString, (UINT index, LPOLESTR szDocString))                       \
  X(HRESULT, SetVarDocString, (UINT index, LPOLESTR szDocString))                        \
  X(HRESULT, SetFuncHelpContext, (UINT index, DWORD dwHelpContext))                      \
  X(HRESULT, SetVarHelpContext, (UINT index, DWORD dwHelpContext))                       \
  X(HRESULT, SetMops, (UINT index, BSTR bstrMops))                                       \
  X(HRESULT, SetTypeIdldesc, (IDLDESC * pIdlDesc))                                       \
  X(HRESULT, LayOut, ())

// Continues the table of ICreateTypeInfo, whose 23 methods end at slot 25, so DeleteFuncDesc is
// slot 26. Adding, removing or moving a row in the base list would shift every slot here as well.
// The ByMemId forms name a member by its MEMBERID instead of its index; the one for functions also
// takes an INVOKEKIND, because a property's get and put share one MEMBERID.
#define QUILL_ICREATETYPEINFO2_METHODS(X)                                                \
  X(HRESULT, DeleteFuncDesc, (UINT index))                                               \
  X(HRESULT, DeleteFuncDescByMemId, (MEMBERID memid, INVOKEKIND invKind))                \
  X(HRESULT, DeleteVarDesc, (UINT index))                                                \
  X(HRESULT, DeleteVarDescByMemId, (MEMBERID memid))                                     \
  X(HRESULT, DeleteImplType, (UINT index))                                               \
  X(HRESULT, SetCustData, (REFGUID guid, VARIANT * pVarVal))                             \
  X(HRESULT, SetFuncCustData, (UINT index, REFGUID guid, VARIANT * pVarVal))             \
  X(HRESULT, SetParamCustData, (UINT indexFunc, UINT indexParam, REFGUID guid, VARIANT * pVarVal)) \
  X(HRESULT, SetVarCustData, (UINT index, REFGUID guid, VARIANT * pVarVal))              \
  X(HRESULT, SetImplTypeCustData, (UINT index, REFGUID guid, VARIANT * pVarVal))         \
  X(HRESULT, SetHelpStringContext, (ULONG dwHelpStringContext))                          \
  X(HRESULT, SetFuncHelpStringContext, (UINT index, ULONG dwHelpStringContext))          \
  X(HRESULT, SetVarHelpStringContext, (UINT index, ULONG dwHelpStringContext))           \
  X(HRESULT, Invalidate, ())                                                             \
  X(HRESULT, SetName, (LPOLESTR szName))

// The starting point for writing a library: CreateTypeInfo adds a type and returns its writer, the
// setters fill in the library's own attributes, and SaveAllChanges comes last, to write the result
// out. These ten methods take slots 3 to 12.
#define QUILL_ICREATETYPELIB_METHODS(X)                                                  \
  X(HRESULT, CreateTypeInfo, (LPOLESTR szName, TYPEKIND tkind, ICreateTypeInfo * *ppCTInfo)) \
  X(HRESULT, SetName, (LPOLESTR szName))                                                 \
  X(HRESULT, SetVersion, (WORD wMajorVerNum, WORD wMinorVerNum))                         \
  X(HRESULT, SetGuid, (REFGUID guid))                                                    \
  X(HRESULT, SetDocString, (LPOLESTR szDoc))                                             \
  X(HRESULT, SetHelpFileName, (LPOLESTR szHelpFileName))                                 \
  X(HRESULT, SetHelpContext, (DWORD dwHelpContext))                                      \
  X(HRESULT, SetLcid, (LCID lcid))                                                       \
  X(HRESULT, SetLibFlags, (UINT uLibFlags))                                              \
  X(HRESULT, SaveAllChanges, ())

// Takes slots 13 to 16, directly after SaveAllChanges.
#define QUILL_ICREATETYPELIB2_METHODS(X)                                                 \
  X(HRESULT, DeleteTypeInfo, (LPOLESTR szName))                                          \
  X(HRESULT, SetCustData, (REFGUID guid, VARIANT * pVarVal))                             \
  X(HRESULT, SetHelpStringContext, (ULONG dwHelpStringContext))                          \
  X(HRESULT, SetHelpStringDll, (LPOLESTR szFileName))

// (interface, base, method list); bases come first.
#define QUILL_INTERFACES(X)                                              \
  X(IDispatch, IUnknown, QUILL_IDISPATCH_METHODS)                        \
  X(IErrorInfo, IUnknown, QUILL_IERRORINFO_METHODS)                      \
  X(ICreateErrorInfo, IUnknown, QUILL_ICREATEERRORINFO_METHODS)          \
  X(ISupportErrorInfo, IUnknown, QUILL_ISUPPORTERRORINFO_METHODS)        \
  X(IEnumVARIANT, IUnknown, QUILL_IENUMVARIANT_METHODS)                  \
  X(ITypeInfo, IUnknown, QUILL_ITYPEINFO_METHODS)                        \
  X(ITypeLib, IUnknown, QUILL_ITYPELIB_METHODS)                          \
  X(IProvideClassInfo, IUnknown, QUILL_IPROVIDECLASSINFO_METHODS)       \
  X(IProvideClassInfo2, IProvideClassInfo, QUILL_IPROVIDECLASSINFO2_METHODS) \
  X(IEnumConnections, IUnknown, QUILL_IENUMCONNECTIONS_METHODS)          \
  X(IEnumConnectionPoints, IUnknown, QUILL_IENUMCONNECTIONPOINTS_METHODS) \
  X(IConnectionPoint, IUnknown, QUILL_ICONNECTIONPOINT_METHODS)          \
  X(IConnectionPointContainer, IUnknown, QUILL_ICONNECTIONPOINTCONTAINER_METHODS) \
  X(ICreateTypeInfo, IUnknown, QUILL_ICREATETYPEINFO_METHODS)            \
  X(ICreateTypeInfo2, ICreateTypeInfo, QUILL_ICREATETYPEINFO2_METHODS)   \
  X(ICreateTypeLib, IUnknown, QUILL_ICREATETYPELIB_METHODS)              \
  X(ICreateTypeLib2, ICreateTypeLib, QUILL_ICREATETYPELIB2_METHODS)

// Turns one row into a pure virtual method: X(ULONG, AddRef, ()) becomes "virtual ULONG
// STDMETHODCALLTYPE AddRef () = 0;". The compiler lays out virtual methods in the order of their
// declaration, so the order of rows is the order of slots.
#define QUILL_PURE_METHOD(result, name, params) virtual result STDMETHODCALLTYPE name params = 0;

// Method lists name interfaces that are defined further down: IDispatch mentions ITypeInfo,
// ITypeInfo mentions ITypeLib, and IConnectionPoint mentions its container. Pointers to them need
// only these declarations.
struct ITypeInfo;
struct ITypeLib;
struct ICreateTypeInfo;
struct IEnumConnections;
struct IEnumConnectionPoints;
struct IConnectionPoint;
struct IConnectionPointContainer;

// Written out by hand because it has no base, while each row of QUILL_INTERFACES must name one. It
// must come before the structs below, since a base class has to be complete.
struct IUnknown {
  QUILL_IUNKNOWN_METHODS(QUILL_PURE_METHOD)
};

// Known to the library only as pointers it passes on or releases.
struct ITypeComp : public IUnknown {};
// Adds no methods to IUnknown, so through this type only the three counting and querying methods
// can be called.
struct IRecordInfo : public IUnknown {};

// Receives the name of a method list as an argument and applies it to QUILL_PURE_METHOD, so one
// row yields a whole struct. The IErrorInfo row, for example, becomes a struct deriving from
// IUnknown with five pure methods.
#define QUILL_DECLARE_INTERFACE(name, base, methods) \
  struct name : public base {                        \
    methods(QUILL_PURE_METHOD)                       \
  };
// Defines the interfaces in list order. A row placed before the row of its base would not compile,
// as with ICreateTypeLib2 ahead of ICreateTypeLib.
QUILL_INTERFACES(QUILL_DECLARE_INTERFACE)
#undef QUILL_DECLARE_INTERFACE

typedef IUnknown* LPUNKNOWN;
// These pointer names are not generated from QUILL_INTERFACES, so an interface added there gets
// one only if it is also written here.
typedef IDispatch* LPDISPATCH;
typedef ITypeInfo* LPTYPEINFO;
typedef ITypeLib* LPTYPELIB;
typedef IErrorInfo* LPERRORINFO;
typedef ICreateErrorInfo* LPCREATEERRORINFO;
typedef ISupportErrorInfo* LPSUPPORTERRORINFO;
typedef IEnumVARIANT* LPENUMVARIANT;
typedef ITypeComp* LPTYPECOMP;
typedef IProvideClassInfo* LPPROVIDECLASSINFO;
typedef IProvideClassInfo2* LPPROVIDECLASSINFO2;
typedef IEnumConnections* LPENUMCONNECTIONS;
typedef IEnumConnectionPoints* LPENUMCONNECTIONPOINTS;
typedef IConnectionPoint* LPCONNECTIONPOINT;
typedef IConnectionPointContainer* LPCONNECTIONPOINTCONTAINER;

// Kept apart from QUILL_INTERFACES because it also covers IUnknown and ITypeComp, which have no
// row there. A name added here is only declared; its value has to be defined in exactly one source
// file.
#define QUILL_INTERFACE_IDS(X) \
  X(IID_IUnknown)              \
  X(IID_IDispatch)             \
  X(IID_IErrorInfo)            \
  X(IID_ICreateErrorInfo)      \
  X(IID_ISupportErrorInfo)     \
  X(IID_IEnumVARIANT)          \
  X(IID_ITypeInfo)             \
  X(IID_ITypeLib)              \
  X(IID_ITypeComp)             \
  X(IID_IProvideClassInfo)      \
  X(IID_IProvideClassInfo2)     \
  X(IID_IEnumConnections)       \
  X(IID_IEnumConnectionPoints)  \
  X(IID_IConnectionPoint)       \
  X(IID_IConnectionPointContainer) \
  X(IID_ICreateTypeInfo)        \
  X(IID_ICreateTypeInfo2)       \
  X(IID_ICreateTypeLib)         \
  X(IID_ICreateTypeLib2)

// EXTERN_C gives the name C linkage, matching the extern "C" block in guid.cpp. It also makes the
// constant external: a plain const at namespace scope would be local to each source file.
#define QUILL_DECLARE_IID(name) EXTERN_C const IID name;
QUILL_INTERFACE_IDS(QUILL_DECLARE_IID)
#undef QUILL_DECLARE_IID

#endif
