// The structures and constants of type information: what ITypeInfo and
// ITypeLib hand out (TYPEATTR, FUNCDESC, VARDESC, ELEMDESC, TYPEDESC,
// TLIBATTR) and the kinds and flags they carry, laid out as on Windows.
#ifndef QUILL_PLATFORM_TYPEINFO_TYPES_H
#define QUILL_PLATFORM_TYPEINFO_TYPES_H

#include "platform/automation_types.h"
#include "platform/guid.h"

// Declares the data layouts in which type information passes between the objects that provide it
// and their callers. Enumerations, flags and statuses are generated from tables of rows; the
// structures are written out and build on each other, TYPEDESC inside ELEMDESC, and ELEMDESC
// inside FUNCDESC and VARDESC. The unions do not record which member is in use, so a reader must
// decide from a field beside them, such as vt or varkind. Field order and widths are a binary
// contract, so nothing can be inserted or resized.
typedef DWORD HREFTYPE;

// Each enumeration's (name, value) rows.
#define QUILL_TYPEKIND_VALUES(X)                                                  \
  X(TKIND_ENUM, 0) X(TKIND_RECORD, 1) X(TKIND_MODULE, 2) X(TKIND_INTERFACE, 3)     \
  X(TKIND_DISPATCH, 4) X(TKIND_COCLASS, 5) X(TKIND_ALIAS, 6) X(TKIND_UNION, 7)     \
  X(TKIND_MAX, 8)
#define QUILL_FUNCKIND_VALUES(X) \
  X(FUNC_VIRTUAL, 0) X(FUNC_PUREVIRTUAL, 1) X(FUNC_NONVIRTUAL, 2) X(FUNC_STATIC, 3) X(FUNC_DISPATCH, 4)
// The values are separate bits, so several kinds can be combined in one mask.
#define QUILL_INVOKEKIND_VALUES(X) \
  X(INVOKE_FUNC, 1) X(INVOKE_PROPERTYGET, 2) X(INVOKE_PROPERTYPUT, 4) X(INVOKE_PROPERTYPUTREF, 8)
// CC_MSCPASCAL and CC_PASCAL are two names for 2, so one switch cannot have a case for each.
#define QUILL_CALLCONV_VALUES(X)                                                  \
  X(CC_FASTCALL, 0) X(CC_CDECL, 1) X(CC_MSCPASCAL, 2) X(CC_PASCAL, 2)              \
  X(CC_MACPASCAL, 3) X(CC_STDCALL, 4) X(CC_FPFASTCALL, 5) X(CC_SYSCALL, 6)         \
  X(CC_MPWCDECL, 7) X(CC_MPWPASCAL, 8) X(CC_MAX, 9)
#define QUILL_VARKIND_VALUES(X) X(VAR_PERINSTANCE, 0) X(VAR_STATIC, 1) X(VAR_CONST, 2) X(VAR_DISPATCH, 3)
// The kind also decides the pointer size in an encoded library: typelib_format.cpp uses 8 bytes
// for SYS_WIN64 and 4 for the rest.
#define QUILL_SYSKIND_VALUES(X) X(SYS_WIN16, 0) X(SYS_WIN32, 1) X(SYS_MAC, 2) X(SYS_WIN64, 3)
// DESCKIND_MAX, like the MAX rows of the other tables, is one past the last real value: a bound,
// not a kind.
#define QUILL_DESCKIND_VALUES(X)                                                  \
  X(DESCKIND_NONE, 0) X(DESCKIND_FUNCDESC, 1) X(DESCKIND_VARDESC, 2)               \
  X(DESCKIND_TYPECOMP, 3) X(DESCKIND_IMPLICITAPPOBJ, 4) X(DESCKIND_MAX, 5)

// (type, rows) of every enumeration.
#define QUILL_TYPEINFO_ENUMS(X)                                                   \
  X(TYPEKIND, QUILL_TYPEKIND_VALUES) X(FUNCKIND, QUILL_FUNCKIND_VALUES)            \
  X(INVOKEKIND, QUILL_INVOKEKIND_VALUES) X(CALLCONV, QUILL_CALLCONV_VALUES)        \
  X(VARKIND, QUILL_VARKIND_VALUES) X(SYSKIND, QUILL_SYSKIND_VALUES)                \
  X(DESCKIND, QUILL_DESCKIND_VALUES)

#define QUILL_ENUMERATOR(name, value) name = value,
// The second argument is the name of a row table, which is called here with QUILL_ENUMERATOR. The
// SYSKIND row thus becomes enum tagSYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, and so on }.
#define QUILL_DECLARE_ENUM(type, values) enum tag##type { values(QUILL_ENUMERATOR) };
QUILL_TYPEINFO_ENUMS(QUILL_DECLARE_ENUM)
#undef QUILL_DECLARE_ENUM
#undef QUILL_ENUMERATOR
typedef enum tagTYPEKIND TYPEKIND;
// The typedefs are written by hand, so a new row in QUILL_TYPEINFO_ENUMS needs its own line here.
typedef enum tagFUNCKIND FUNCKIND;
typedef enum tagINVOKEKIND INVOKEKIND;
typedef enum tagCALLCONV CALLCONV;
typedef enum tagVARKIND VARKIND;
typedef enum tagSYSKIND SYSKIND;
typedef enum tagDESCKIND DESCKIND;

// Each row carries its type because the families go into fields of different types. Values are
// specific to a family: hidden is 0x40 for a function, 0x10 for a type and 0x4 for a library, so a
// flag must be tested only against its own field.
#define QUILL_TYPEINFO_CONSTANTS(X)                  \
  X(MEMBERID, MEMBERID_NIL, -1)                      \
  X(USHORT, PARAMFLAG_NONE, 0x0)                     \
  X(USHORT, PARAMFLAG_FIN, 0x1)                      \
  X(USHORT, PARAMFLAG_FOUT, 0x2)                     \
  X(USHORT, PARAMFLAG_FLCID, 0x4)                    \
  X(USHORT, PARAMFLAG_FRETVAL, 0x8)                  \
  X(USHORT, PARAMFLAG_FOPT, 0x10)                    \
  X(USHORT, PARAMFLAG_FHASDEFAULT, 0x20)             \
  X(USHORT, PARAMFLAG_FHASCUSTDATA, 0x40)            \
  X(WORD, FUNCFLAG_FRESTRICTED, 0x1)                 \
  X(WORD, FUNCFLAG_FSOURCE, 0x2)                     \
  X(WORD, FUNCFLAG_FBINDABLE, 0x4)                   \
  X(WORD, FUNCFLAG_FREQUESTEDIT, 0x8)                \
  X(WORD, FUNCFLAG_FDISPLAYBIND, 0x10)               \
  X(WORD, FUNCFLAG_FDEFAULTBIND, 0x20)               \
  X(WORD, FUNCFLAG_FHIDDEN, 0x40)                    \
  X(WORD, FUNCFLAG_FUSESGETLASTERROR, 0x80)          \
  X(WORD, FUNCFLAG_FDEFAULTCOLLELEM, 0x100)          \
  X(WORD, FUNCFLAG_FUIDEFAULT, 0x200)                \
  X(WORD, FUNCFLAG_FNONBROWSABLE, 0x400)             \
  X(WORD, FUNCFLAG_FREPLACEABLE, 0x800)              \
  X(WORD, FUNCFLAG_FIMMEDIATEBIND, 0x1000)           \
  X(WORD, VARFLAG_FREADONLY, 0x1)                    \
  X(WORD, TYPEFLAG_FAPPOBJECT, 0x1)                  \
  X(WORD, TYPEFLAG_FCANCREATE, 0x2)                  \
  X(WORD, TYPEFLAG_FLICENSED, 0x4)                   \
  X(WORD, TYPEFLAG_FPREDECLID, 0x8)                  \
  X(WORD, TYPEFLAG_FHIDDEN, 0x10)                    \
  X(WORD, TYPEFLAG_FCONTROL, 0x20)                   \
  X(WORD, TYPEFLAG_FDUAL, 0x40)                      \
  X(WORD, TYPEFLAG_FNONEXTENSIBLE, 0x80)             \
  X(WORD, TYPEFLAG_FOLEAUTOMATION, 0x100)            \
  X(WORD, TYPEFLAG_FRESTRICTED, 0x200)               \
  X(WORD, TYPEFLAG_FAGGREGATABLE, 0x400)             \
  X(WORD, TYPEFLAG_FREPLACEABLE, 0x800)              \
  X(WORD, TYPEFLAG_FDISPATCHABLE, 0x1000)            \
  X(WORD, TYPEFLAG_FREVERSEBIND, 0x2000)             \
  X(WORD, TYPEFLAG_FPROXY, 0x4000)                   \
  X(INT, IMPLTYPEFLAG_FDEFAULT, 0x1)                 \
  X(INT, IMPLTYPEFLAG_FSOURCE, 0x2)                  \
  X(INT, IMPLTYPEFLAG_FRESTRICTED, 0x4)              \
  X(INT, IMPLTYPEFLAG_FDEFAULTVTABLE, 0x8)           \
  X(USHORT, LIBFLAG_FRESTRICTED, 0x1)                \
  X(USHORT, LIBFLAG_FCONTROL, 0x2)                   \
  X(USHORT, LIBFLAG_FHIDDEN, 0x4)                    \
  X(USHORT, LIBFLAG_FHASDISKIMAGE, 0x8)

// The generator macro comes from an included header and must still be defined at this point.
QUILL_TYPEINFO_CONSTANTS(QUILL_DEFINE_CONSTANT)

// The type library statuses, beside status_codes.h's.
#define QUILL_TYPEINFO_HRESULTS(X)          \
  X(TYPE_E_LIBNOTREGISTERED, 0x8002801D)    \
  X(TYPE_E_INVALIDSTATE, 0x80028029)        \
  X(TYPE_E_WRONGTYPEKIND, 0x8002802A)       \
  X(TYPE_E_ELEMENTNOTFOUND, 0x8002802B)     \
  X(TYPE_E_AMBIGUOUSNAME, 0x8002802C)       \
  X(TYPE_E_NAMECONFLICT, 0x8002802D)        \
  X(TYPE_E_SIZETOOBIG, 0x800288C5)          \
  X(TYPE_E_IOERROR, 0x80028CA2)             \
  X(TYPE_E_CANTLOADLIBRARY, 0x80029C4A)     \
  X(TYPE_E_BADMODULEKIND, 0x800288BD)
#define QUILL_DEFINE_TYPEINFO_HRESULT(name, value) constexpr HRESULT name = (HRESULT)value##u;
QUILL_TYPEINFO_HRESULTS(QUILL_DEFINE_TYPEINFO_HRESULT)
#undef QUILL_DEFINE_TYPEINFO_HRESULT

struct tagTYPEDESC;
// TYPEDESC points to an ARRAYDESC, and ARRAYDESC holds a TYPEDESC by value; the forward
// declaration and the pointer break that circle.
struct tagARRAYDESC;

// A type: vt, and for VT_PTR/VT_SAFEARRAY the element's type, for
// VT_CARRAY an array's, for VT_USERDEFINED the referenced type.
typedef struct tagTYPEDESC {
  // The members share storage, so only the one vt selects may be read. For a plain type such as
  // VT_I4 none of them carries a meaning.
  __extension__ union {
    struct tagTYPEDESC* lptdesc;
    struct tagARRAYDESC* lpadesc;
    // A handle and not a pointer: it has a meaning only to the ITypeInfo it came from, whose
    // GetRefTypeInfo resolves it.
    HREFTYPE hreftype;
  };
  // Nested types form a chain that ends at a plain type: a pointer to a SAFEARRAY of VT_I4 takes
  // three TYPEDESCs, with VT_PTR, VT_SAFEARRAY and VT_I4.
  VARTYPE vt;
} TYPEDESC;

typedef struct tagARRAYDESC {
  TYPEDESC tdescElem;
  USHORT cDims;
  // Declared with one element but holds cDims of them, so the structure must be allocated larger
  // for more dimensions: three need room for two further bounds. sizeof ARRAYDESC covers just the
  // first.
  SAFEARRAYBOUND rgbounds[1];
} ARRAYDESC;

typedef struct tagIDLDESC {
  ULONG_PTR dwReserved;
  USHORT wIDLFlags;
} IDLDESC, *LPIDLDESC;

typedef struct tagPARAMDESCEX {
  // The size of this structure in bytes.
  ULONG cBytes;
  VARIANTARG varDefaultValue;
} PARAMDESCEX, *LPPARAMDESCEX;

typedef struct tagPARAMDESC {
  // Meaningful only when wParamFlags contains PARAMFLAG_FHASDEFAULT; it then leads to the default
  // value.
  LPPARAMDESCEX pparamdescex;
  USHORT wParamFlags;
} PARAMDESC, *LPPARAMDESC;

typedef struct tagELEMDESC {
  TYPEDESC tdesc;
  // Both members are a pointer-sized field followed by a USHORT, so wIDLFlags and wParamFlags are
  // the same storage under two names.
  __extension__ union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
} ELEMDESC, *LPELEMDESC;

// Handed out by GetTypeAttr and returned to the same object's ReleaseTypeAttr, since only the
// provider knows how it was allocated.
typedef struct tagTYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  // Bounds the index for GetFuncDesc, which runs from 0 to cFuncs - 1; cVars does the same for
  // GetVarDesc.
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  // Counts bytes, not slots, and so depends on the pointer size: seven slots are 56 bytes with
  // 8-byte pointers.
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  // Describes the aliased type, and has a meaning only when typekind is TKIND_ALIAS.
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
} TYPEATTR, *LPTYPEATTR;

typedef struct tagFUNCDESC {
  MEMBERID memid;
  // An array of cScodes entries.
  SCODE* lprgscode;
  // An array of cParams entries. The return type is not among them; it is in elemdescFunc.
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  // A byte offset into the virtual table, not a slot number: the slot after the seven of IDispatch
  // is at 56 with 8-byte pointers.
  SHORT oVft;
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
} FUNCDESC, *LPFUNCDESC;

typedef struct tagVARDESC {
  MEMBERID memid;
  LPOLESTR lpstrSchema;
  // varkind selects the member: lpvarValue for VAR_CONST, oInst for VAR_PERINSTANCE. Reading
  // lpvarValue for another kind would take an offset for a pointer.
  __extension__ union {
    ULONG oInst;
    VARIANT* lpvarValue;
  };
  ELEMDESC elemdescVar;
  WORD wVarFlags;
  VARKIND varkind;
} VARDESC, *LPVARDESC;

// Handed out by GetLibAttr and returned through ReleaseTLibAttr of the same library.
typedef struct tagTLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
} TLIBATTR, *LPTLIBATTR;

// A plain list for whoever expands it; a new structure has to be added by hand.
#define QUILL_TYPEINFO_STRUCTS(X) \
  X(TYPEDESC) X(ARRAYDESC) X(IDLDESC) X(PARAMDESCEX) X(PARAMDESC) X(ELEMDESC) X(TYPEATTR) \
  X(FUNCDESC) X(VARDESC) X(TLIBATTR)

// Pairs each structure with its field names, in declaration order. Members of a union have a row
// each although they share an offset, as lptdesc, lpadesc and hreftype do. A new field needs a row
// here to be seen by an expansion.
#define QUILL_TYPEINFO_FIELDS(X)                                                          \
  X(TYPEDESC, lptdesc) X(TYPEDESC, lpadesc) X(TYPEDESC, hreftype) X(TYPEDESC, vt)          \
  X(ARRAYDESC, tdescElem) X(ARRAYDESC, cDims) X(ARRAYDESC, rgbounds)                      \
  X(IDLDESC, dwReserved) X(IDLDESC, wIDLFlags)                                            \
  X(PARAMDESCEX, cBytes) X(PARAMDESCEX, varDefaultValue)                                  \
  X(PARAMDESC, pparamdescex) X(PARAMDESC, wParamFlags)                                    \
  X(ELEMDESC, tdesc) X(ELEMDESC, idldesc) X(ELEMDESC, paramdesc)                          \
  X(TYPEATTR, guid) X(TYPEATTR, lcid) X(TYPEATTR, dwReserved) X(TYPEATTR, memidConstructor) \
  X(TYPEATTR, memidDestructor) X(TYPEATTR, lpstrSchema) X(TYPEATTR, cbSizeInstance)       \
  X(TYPEATTR, typekind) X(TYPEATTR, cFuncs) X(TYPEATTR, cVars) X(TYPEATTR, cImplTypes)     \
  X(TYPEATTR, cbSizeVft) X(TYPEATTR, cbAlignment) X(TYPEATTR, wTypeFlags)                 \
  X(TYPEATTR, wMajorVerNum) X(TYPEATTR, wMinorVerNum) X(TYPEATTR, tdescAlias)             \
  X(TYPEATTR, idldescType)                                                                \
  X(FUNCDESC, memid) X(FUNCDESC, lprgscode) X(FUNCDESC, lprgelemdescParam)                \
  X(FUNCDESC, funckind) X(FUNCDESC, invkind) X(FUNCDESC, callconv) X(FUNCDESC, cParams)    \
  X(FUNCDESC, cParamsOpt) X(FUNCDESC, oVft) X(FUNCDESC, cScodes) X(FUNCDESC, elemdescFunc) \
  X(FUNCDESC, wFuncFlags)                                                                 \
  X(VARDESC, memid) X(VARDESC, lpstrSchema) X(VARDESC, oInst) X(VARDESC, lpvarValue)       \
  X(VARDESC, elemdescVar) X(VARDESC, wVarFlags) X(VARDESC, varkind)                       \
  X(TLIBATTR, guid) X(TLIBATTR, lcid) X(TLIBATTR, syskind) X(TLIBATTR, wMajorVerNum)       \
  X(TLIBATTR, wMinorVerNum) X(TLIBATTR, wLibFlags)

#endif
