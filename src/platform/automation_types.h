// The OLE Automation data types: VARTYPE codes, CY, DECIMAL, VARIANT,
// SAFEARRAY, DISPPARAMS and EXCEPINFO, laid out exactly as on Windows.
#ifndef QUILL_PLATFORM_AUTOMATION_TYPES_H
#define QUILL_PLATFORM_AUTOMATION_TYPES_H

#include "platform/base_types.h"

// Only pointers to these interfaces appear below, so incomplete types are enough and this header
// needs no interface definitions.
struct IUnknown;
struct IDispatch;
struct IRecordInfo;

// Sixteen bits hold a base type in the low twelve and the vector, array and by-reference flags
// above them.
typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;
// Days since 30 December 1899, with the time of day as the fraction: 2.5 is noon on 1 January
// 1900.
typedef double DATE;
typedef LONG DISPID;
typedef DISPID MEMBERID;

// The flags combine with a base type: an array of doubles is VT_ARRAY | VT_R8 = 0x2005, and
// masking with VT_TYPEMASK gives back 5. Code 15 is unassigned, so the base codes have a gap.
// VT_BSTR_BLOB, VT_ILLEGALMASKED and VT_TYPEMASK share the value 0xfff, so one switch cannot have
// a case for more than one of them.
#define QUILL_VARTYPES(X)           \
  X(VT_EMPTY, 0)                    \
  X(VT_NULL, 1)                     \
  X(VT_I2, 2)                       \
  X(VT_I4, 3)                       \
  X(VT_R4, 4)                       \
  X(VT_R8, 5)                       \
  X(VT_CY, 6)                       \
  X(VT_DATE, 7)                     \
  X(VT_BSTR, 8)                     \
  X(VT_DISPATCH, 9)                 \
  X(VT_ERROR, 10)                   \
  X(VT_BOOL, 11)                    \
  X(VT_VARIANT, 12)                 \
  X(VT_UNKNOWN, 13)                 \
  X(VT_DECIMAL, 14)                 \
  X(VT_I1, 16)                      \
  X(VT_UI1, 17)                     \
  X(VT_UI2, 18)                     \
  X(VT_UI4, 19)                     \
  X(VT_I8, 20)                      \
  X(VT_UI8, 21)                     \
  X(VT_INT, 22)                     \
  X(VT_UINT, 23)                    \
  X(VT_VOID, 24)                    \
  X(VT_HRESULT, 25)                 \
  X(VT_PTR, 26)                     \
  X(VT_SAFEARRAY, 27)               \
  X(VT_CARRAY, 28)                  \
  X(VT_USERDEFINED, 29)             \
  X(VT_LPSTR, 30)                   \
  X(VT_LPWSTR, 31)                  \
  X(VT_RECORD, 36)                  \
  X(VT_INT_PTR, 37)                 \
  X(VT_UINT_PTR, 38)                \
  X(VT_FILETIME, 64)                \
  X(VT_BLOB, 65)                    \
  X(VT_STREAM, 66)                  \
  X(VT_STORAGE, 67)                 \
  X(VT_STREAMED_OBJECT, 68)         \
  X(VT_STORED_OBJECT, 69)           \
  X(VT_BLOB_OBJECT, 70)             \
  X(VT_CF, 71)                      \
  X(VT_CLSID, 72)                   \
  X(VT_VERSIONED_STREAM, 73)        \
  X(VT_BSTR_BLOB, 0xfff)            \
  X(VT_VECTOR, 0x1000)              \
  X(VT_ARRAY, 0x2000)               \
  X(VT_BYREF, 0x4000)               \
  X(VT_RESERVED, 0x8000)            \
  X(VT_ILLEGAL, 0xffff)             \
  X(VT_ILLEGALMASKED, 0xfff)        \
  X(VT_TYPEMASK, 0xfff)

#define QUILL_ENUMERATOR(name, value) name = value,
// The enum is unscoped, so combining enumerators with | yields an integer that can be stored in a
// VARTYPE.
enum VARENUM { QUILL_VARTYPES(QUILL_ENUMERATOR) };
#undef QUILL_ENUMERATOR

// Small constants, grouped by the type they have on Windows.
#define QUILL_AUTOMATION_CONSTANTS(X)           \
  X(VARIANT_BOOL, VARIANT_TRUE, -1)             \
  X(VARIANT_BOOL, VARIANT_FALSE, 0)             \
  X(WORD, DISPATCH_METHOD, 0x1)                 \
  X(WORD, DISPATCH_PROPERTYGET, 0x2)            \
  X(WORD, DISPATCH_PROPERTYPUT, 0x4)            \
  X(WORD, DISPATCH_PROPERTYPUTREF, 0x8)         \
  X(DISPID, DISPID_UNKNOWN, -1)                 \
  X(DISPID, DISPID_VALUE, 0)                    \
  X(DISPID, DISPID_PROPERTYPUT, -3)             \
  X(DISPID, DISPID_NEWENUM, -4)                 \
  X(DISPID, DISPID_EVALUATE, -5)                \
  X(DISPID, DISPID_CONSTRUCTOR, -6)             \
  X(DISPID, DISPID_DESTRUCTOR, -7)              \
  X(DISPID, DISPID_COLLECT, -8)                 \
  X(USHORT, FADF_AUTO, 0x1)                     \
  X(USHORT, FADF_STATIC, 0x2)                   \
  X(USHORT, FADF_EMBEDDED, 0x4)                 \
  X(USHORT, FADF_FIXEDSIZE, 0x10)               \
  X(USHORT, FADF_RECORD, 0x20)                  \
  X(USHORT, FADF_HAVEIID, 0x40)                 \
  X(USHORT, FADF_HAVEVARTYPE, 0x80)             \
  X(USHORT, FADF_BSTR, 0x100)                   \
  X(USHORT, FADF_UNKNOWN, 0x200)                \
  X(USHORT, FADF_DISPATCH, 0x400)               \
  X(USHORT, FADF_VARIANT, 0x800)                \
  X(USHORT, FADF_RESERVED, 0xf008)              \
  X(USHORT, VARIANT_NOVALUEPROP, 0x1)           \
  X(USHORT, VARIANT_ALPHABOOL, 0x2)             \
  X(USHORT, VARIANT_NOUSEROVERRIDE, 0x4)        \
  X(USHORT, VARIANT_CALENDAR_HIJRI, 0x8)        \
  X(USHORT, VARIANT_LOCALBOOL, 0x10)            \
  X(BYTE, DECIMAL_NEG, 0x80)                    \
  X(LCID, LOCALE_SYSTEM_DEFAULT, 0x800)         \
  X(LCID, LOCALE_USER_DEFAULT, 0x400)           \
  X(LCID, LOCALE_NEUTRAL, 0x0)                  \
  X(LCID, LOCALE_INVARIANT, 0x7F)               \
  X(WORD, LANG_NEUTRAL, 0x00)                   \
  X(WORD, LANG_ENGLISH, 0x09)                   \
  X(WORD, SUBLANG_NEUTRAL, 0x00)                \
  X(WORD, SUBLANG_DEFAULT, 0x01)

// Each row becomes a typed constexpr, not a macro, so #ifdef cannot detect these names.
// VARIANT_TRUE is -1, not 1: comparing a VARIANT_BOOL with TRUE fails for a true value.
QUILL_AUTOMATION_CONSTANTS(QUILL_DEFINE_CONSTANT)

// Currency: a 64-bit integer scaled by 10000.
typedef union tagCY {
  // Lo comes first so that on a little-endian machine the two halves line up with int64; only Hi
  // carries the sign.
  __extension__ struct {
    ULONG Lo;
    LONG Hi;
  };
  // 12.34 is stored as 123400, so amounts are exact to four decimal places.
  LONGLONG int64;
} CY;
typedef CY CURRENCY;

// A 96-bit integer with a power-of-ten scale (0 to 28) and a sign byte.
typedef struct tagDEC {
  // Inside a VARIANT these two bytes are the type tag, so copying a whole DECIMAL there overwrites
  // vt.
  USHORT wReserved;
  // signscale reads or writes both bytes at once. On a little-endian machine sign is the high
  // byte, so a negative value with scale 2 reads as 0x8002.
  __extension__ union {
    __extension__ struct {
      BYTE scale;
      BYTE sign;
    };
    USHORT signscale;
  };
  // The top 32 bits of the integer, which is Hi32 * 2^64 + Lo64. The value is that integer divided
  // by 10^scale: 1234 with scale 2 is 12.34.
  ULONG Hi32;
  __extension__ union {
    __extension__ struct {
      ULONG Lo32;
      ULONG Mid32;
    };
    ULONGLONG Lo64;
  };
} DECIMAL;
// Leaves wReserved alone, so zeroing the decVal of a VARIANT keeps its type tag.
#define DECIMAL_SETZERO(dec) \
  { (dec).Lo64 = 0; (dec).Hi32 = 0; (dec).signscale = 0; }

typedef struct tagSAFEARRAYBOUND {
  ULONG cElements;
  // The lower bound is signed and need not be 0. The upper bound is lLbound + cElements - 1: five
  // elements from 1 end at 5, and an empty dimension ends one below its lower bound.
  LONG lLbound;
} SAFEARRAYBOUND, *LPSAFEARRAYBOUND;

// rgsabound is stored last dimension first: rgsabound[0] describes the
// rightmost dimension, rgsabound[cDims - 1] dimension 1.
typedef struct tagSAFEARRAY {
  USHORT cDims;
  // A combination of the FADF_ bits, which tell how the array was allocated and what kind of
  // element must be released with it.
  USHORT fFeatures;
  // The size of one stored element, not of what it points to: 8 for an array of BSTRs on a 64-bit
  // system.
  ULONG cbElements;
  // Counts outstanding locks; the automation functions refuse to destroy or resize an array while
  // it is not zero.
  ULONG cLocks;
  // Elements lie contiguously with the leftmost dimension varying fastest, the same order R uses
  // for matrices.
  PVOID pvData;
  // Declared with one entry, but the allocation must hold cDims of them. sizeof(SAFEARRAY)
  // therefore covers one dimension only; three dimensions need room for two more bounds, 16 bytes.
  SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY, *LPSAFEARRAY;

// Named before its definition because the structure holds a pointer to its own type, pvarVal.
typedef struct tagVARIANT VARIANT;
typedef VARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;
typedef VARIANT* LPVARIANTARG;

// Type tag and reserved words, then the value; the DECIMAL form overlays the
// whole structure, its wReserved sharing the place of vt.
struct tagVARIANT {
  __extension__ union {
    __extension__ struct {
      // Tells which member of the union below is valid; reading another one reinterprets the same
      // bytes.
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      // The value starts at offset 8. The two-pointer record form is the largest member, which
      // makes a VARIANT 24 bytes on a 64-bit system.
      __extension__ union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        // Used with VT_ERROR. An omitted optional argument is passed this way, with
        // DISP_E_PARAMNOTFOUND as the code.
        SCODE scode;
        CY cyVal;
        DATE date;
        // Owned by the VARIANT when VT_BYREF is not set: clearing it frees the string, and
        // likewise releases an interface pointer or destroys an array.
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        // The pointers to values are used with VT_BYREF. They refer to storage owned by someone
        // else, so clearing the VARIANT does not free it.
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        // Gives the address held by a VT_BYREF value without regard to its type.
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        // For VT_RECORD: the data, and the interface that describes its layout and is needed to
        // copy or free it.
        __extension__ struct {
          PVOID pvRecord;
          IRecordInfo* pRecInfo;
        };
      };
    };
    // Assigning this member overwrites vt with the decimal's wReserved, so set vt to VT_DECIMAL
    // after the assignment, not before.
    DECIMAL decVal;
  };
};

typedef struct tagDISPPARAMS {
  // Arguments are stored in reverse: for f(a, b, c), rgvarg[0] is c and rgvarg[2] is a. Named
  // arguments come first, so rgdispidNamedArgs[i] belongs to rgvarg[i].
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  // Counts named arguments too; the positional ones number cArgs - cNamedArgs.
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

// Filled in by the object that failed a call; the caller that receives it must free the three
// strings.
typedef struct tagEXCEPINFO {
  // An error is reported either here or in scode, with the other left at 0.
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  // When not null, the caller must call this before reading the strings, which the object may have
  // left unset to save work.
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(struct tagEXCEPINFO*);
  SCODE scode;
} EXCEPINFO, *LPEXCEPINFO;

// These accessors take a pointer and check no tag, so test V_VT before reading a value. They are
// lvalues and also serve for assignment.
#define V_VT(X) ((X)->vt)
// Yields the masked bit, 0x4000 or 0, so test it for non-zero rather than comparing it with TRUE.
#define V_ISBYREF(X) (V_VT(X) & VT_BYREF)
#define V_ISARRAY(X) (V_VT(X) & VT_ARRAY)
#define V_ISVECTOR(X) (V_VT(X) & VT_VECTOR)
#define V_NONE(X) V_I2(X)
#define V_UI1(X) ((X)->bVal)
#define V_UI1REF(X) ((X)->pbVal)
#define V_I2(X) ((X)->iVal)
#define V_I2REF(X) ((X)->piVal)
#define V_I4(X) ((X)->lVal)
#define V_I4REF(X) ((X)->plVal)
#define V_I8(X) ((X)->llVal)
#define V_I8REF(X) ((X)->pllVal)
#define V_R4(X) ((X)->fltVal)
#define V_R4REF(X) ((X)->pfltVal)
#define V_R8(X) ((X)->dblVal)
#define V_R8REF(X) ((X)->pdblVal)
#define V_I1(X) ((X)->cVal)
#define V_I1REF(X) ((X)->pcVal)
#define V_UI2(X) ((X)->uiVal)
#define V_UI2REF(X) ((X)->puiVal)
#define V_UI4(X) ((X)->ulVal)
#define V_UI4REF(X) ((X)->pulVal)
#define V_UI8(X) ((X)->ullVal)
#define V_UI8REF(X) ((X)->pullVal)
#define V_INT(X) ((X)->intVal)
#define V_INTREF(X) ((X)->pintVal)
#define V_UINT(X) ((X)->uintVal)
#define V_UINTREF(X) ((X)->puintVal)
#define V_CY(X) ((X)->cyVal)
#define V_CYREF(X) ((X)->pcyVal)
#define V_DATE(X) ((X)->date)
#define V_DATEREF(X) ((X)->pdate)
#define V_BSTR(X) ((X)->bstrVal)
#define V_BSTRREF(X) ((X)->pbstrVal)
#define V_DISPATCH(X) ((X)->pdispVal)
#define V_DISPATCHREF(X) ((X)->ppdispVal)
#define V_ERROR(X) ((X)->scode)
#define V_ERRORREF(X) ((X)->pscode)
#define V_BOOL(X) ((X)->boolVal)
#define V_BOOLREF(X) ((X)->pboolVal)
#define V_UNKNOWN(X) ((X)->punkVal)
#define V_UNKNOWNREF(X) ((X)->ppunkVal)
#define V_VARIANTREF(X) ((X)->pvarVal)
#define V_ARRAY(X) ((X)->parray)
#define V_ARRAYREF(X) ((X)->pparray)
#define V_BYREF(X) ((X)->byref)
// Shares its first two bytes with V_VT, so assign the decimal first and the tag second.
#define V_DECIMAL(X) ((X)->decVal)
#define V_DECIMALREF(X) ((X)->pdecVal)
#define V_RECORD(X) ((X)->pvRecord)
#define V_RECORDINFO(X) ((X)->pRecInfo)

// Applies X to each structure name; a structure added above is missed by users of this list until
// it has a row here.
#define QUILL_AUTOMATION_STRUCTS(X) \
  X(CY)                             \
  X(DECIMAL)                        \
  X(SAFEARRAYBOUND)                 \
  X(SAFEARRAY)                      \
  X(VARIANT)                        \
  X(DISPPARAMS)                     \
  X(EXCEPINFO)

// Pairs each structure with its fields. Members of the anonymous unions and structs are listed as
// direct members, which is how C++ names them, so a row can be used in an expression such as
// offsetof(VARIANT, llVal).
#define QUILL_AUTOMATION_FIELDS(X)                                          \
  X(CY, Lo) X(CY, Hi) X(CY, int64)                                           \
  X(DECIMAL, wReserved) X(DECIMAL, scale) X(DECIMAL, sign)                   \
  X(DECIMAL, signscale) X(DECIMAL, Hi32) X(DECIMAL, Lo32) X(DECIMAL, Mid32)  \
  X(DECIMAL, Lo64)                                                           \
  X(SAFEARRAYBOUND, cElements) X(SAFEARRAYBOUND, lLbound)                    \
  X(SAFEARRAY, cDims) X(SAFEARRAY, fFeatures) X(SAFEARRAY, cbElements)       \
  X(SAFEARRAY, cLocks) X(SAFEARRAY, pvData) X(SAFEARRAY, rgsabound)          \
  X(VARIANT, vt) X(VARIANT, wReserved1) X(VARIANT, wReserved2)               \
  X(VARIANT, wReserved3) X(VARIANT, llVal) X(VARIANT, lVal) X(VARIANT, bVal) \
  X(VARIANT, iVal) X(VARIANT, fltVal) X(VARIANT, dblVal) X(VARIANT, boolVal) \
  X(VARIANT, scode) X(VARIANT, cyVal) X(VARIANT, date) X(VARIANT, bstrVal)   \
  X(VARIANT, punkVal) X(VARIANT, pdispVal) X(VARIANT, parray)                \
  X(VARIANT, pbVal) X(VARIANT, piVal) X(VARIANT, plVal) X(VARIANT, pllVal)   \
  X(VARIANT, pfltVal) X(VARIANT, pdblVal) X(VARIANT, pboolVal)               \
  X(VARIANT, pscode) X(VARIANT, pcyVal) X(VARIANT, pdate)                    \
  X(VARIANT, pbstrVal) X(VARIANT, ppunkVal) X(VARIANT, ppdispVal)            \
  X(VARIANT, pparray) X(VARIANT, pvarVal) X(VARIANT, byref) X(VARIANT, cVal) \
  X(VARIANT, uiVal) X(VARIANT, ulVal) X(VARIANT, ullVal) X(VARIANT, intVal)  \
  X(VARIANT, uintVal) X(VARIANT, pdecVal) X(VARIANT, pcVal)                  \
  X(VARIANT, puiVal) X(VARIANT, pulVal) X(VARIANT, pullVal)                  \
  X(VARIANT, pintVal) X(VARIANT, puintVal) X(VARIANT, pvRecord)              \
  X(VARIANT, pRecInfo) X(VARIANT, decVal)                                    \
  X(DISPPARAMS, rgvarg) X(DISPPARAMS, rgdispidNamedArgs)                     \
  X(DISPPARAMS, cArgs) X(DISPPARAMS, cNamedArgs)                             \
  X(EXCEPINFO, wCode) X(EXCEPINFO, wReserved) X(EXCEPINFO, bstrSource)       \
  X(EXCEPINFO, bstrDescription) X(EXCEPINFO, bstrHelpFile)                   \
  X(EXCEPINFO, dwHelpContext) X(EXCEPINFO, pvReserved)                       \
  X(EXCEPINFO, pfnDeferredFillIn) X(EXCEPINFO, scode)

#endif
