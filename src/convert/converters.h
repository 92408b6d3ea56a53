// Value conversion between OLE Automation data and R values, both ways.
#ifndef QUILL_CONVERTERS_H
#define QUILL_CONVERTERS_H

#include "base/RUtils.h"
#include "base/strings.h"
#include "base/trap.h"  // for guardUnwind
#include "log/errorLog.h"  // for the trace lines of missing cells
#include "platform/vartype_sizes.h"

// ---- VARIANT to R ----------------------------------------------------------

SEXP R_convertDCOMObjectToR(VARIANT* var);
// Converts a VARIANT the library owns (a fetched element, a dereferenced
// copy) with no references, and clears it, also when an R error cuts the
// conversion short.
SEXP convertCopyToR(VARIANT* copy);
// convertCopyToR of the result of a call R made, named so in messages.
SEXP convertResultToR(VARIANT* copy);
// Converts a VARIANT that stays its owner's, such as an element inside its
// array: values, never references, and nothing it holds taken over.
SEXP convertInPlaceToR(VARIANT* element);
// convert(copy) for a VARIANT the library owns, which is then cleared, also
// when an R error cuts convert short.
SEXP consumeCopy(VARIANT* copy, SEXP (*convert)(VARIANT*));
// The type of the R vector that a by-value VARIANT of type vt becomes
// (typed numbers count as doubles), or NILSXP when it becomes none.
SEXPTYPE scalarRType(VARTYPE vt);
SEXP convertArrayToR(const VARIANT* var);
SEXP getArray(SAFEARRAY* arr, VARTYPE elementType, int dimNo, int numDims, LONG* indices);
// True when the elements of arr can be fetched as VARIANTs of elementType.
bool arrayElementsConvertible(SAFEARRAY* arr, VARTYPE elementType);
// The element at indices as a VARIANT of elementType, in out (initialised
// here), which then owns what it holds.
HRESULT fetchArrayElement(SAFEARRAY* arr, VARTYPE elementType, LONG* indices, VARIANT* out);
// The lower bound and element count of dimension dim (from 1) of arr;
// DISP_E_OVERFLOW when its last index would lie past what a LONG holds.
HRESULT arrayDimension(SAFEARRAY* arr, UINT dim, SAFEARRAYBOUND* bound);
// The indices of an element as a message names them: "3", or "(0, 1)".
void describeIndices(const LONG* indices, int numDims, char* text, size_t size);
// Moves indices (one per dimension) on to the next element in R's order,
// dimension 1 fastest, from the first index round to the first again.
void nextArrayIndex(LONG* indices, const SAFEARRAYBOUND* bounds, int numDims);
// Raises an R error: the message that format and its arguments make, with
// the status text of hr after it (taken as it is, percent signs included).
[[noreturn]] void statusError(HRESULT hr, const char* format, ...);

// ---- array shapes -------------------------------------------------------------

// How a client's array of two or more dimensions reaches R: nested lists,
// the last dimension outermost, or an R array with dim.
enum class ArrayShape { lists, matrix };
// The shape the server being served asked for, else the one the option
// QuillServer.arrays names; an R error for a setting that names neither.
ArrayShape requestedArrayShape();
// The setting of the server being served ("lists", "matrix"), or R NULL
// when the option decides.
SEXP arrayShapeSetting();
void setArrayShapeSetting(SEXP setting);
// Runs body with arrays shaped as `setting` asks ("lists", "matrix"; R NULL
// leaves the option to decide), restoring the previous setting also when an
// R error ends body.
template <class Body>
void withArrayShape(SEXP setting, Body&& body) {
  if (setting == R_NilValue) {
    body();
    return;
  }
  SEXP previous = arrayShapeSetting();
  setArrayShapeSetting(setting);
  guardUnwind(body, [&] { setArrayShapeSetting(previous); });
  setArrayShapeSetting(previous);
}

// ---- missing values -----------------------------------------------------------

// True for what stands for a missing value in a client's array: VT_EMPTY
// (a blank cell), VT_NULL and the spreadsheet's #N/A (VT_ERROR 0x800A07FA).
bool isMissingCell(const VARIANT* var);
// True when element i of a logical, integer, double or character vector is
// NA (a NaN is not).
bool isMissingElement(SEXP obj, R_xlen_t i);
bool anyMissing(SEXP obj);
// A missing value as the client receives it: VT_NULL, or #N/A when the
// option QuillServer.missing is "#N/A".
void writeMissing(VARIANT* var);
// True when the option QuillServer.missing is "#N/A"; an R error for a
// setting that is neither that nor "null".
bool missingIsNotAvailable();
// True for the spreadsheet's #N/A (VT_ERROR 0x800A07FA).
bool isNotAvailable(const VARIANT* var);
// A missing value as R receives it: a logical NA.
SEXP missingToR();
// The trace lines of a cell of a client's array that is missing (VT_EMPTY,
// VT_NULL or #N/A), the lines its conversion alone would write. Inline: the
// vectors of a range's cells pay it for every blank.
inline void traceMissingCell(VARTYPE vt) {
  traceTextNumber("Converting VARIANT to R ", vt);
  // Blanks and Nulls close without a line, as they do alone.
  if (vt == VT_ERROR) traceText("Finished convertDCOMObjectToR\n");
}
// A client's 32-bit integer in R: an integer, or the double -2147483648 for
// the one value whose bits are R's integer NA, so that no number is lost.
SEXP exactInteger(LONG value);

// ---- where a conversion is, for its messages ------------------------------------

// Names the value the conversions that follow work on, for their messages:
// an argument of the call being served, by its number in the client's order
// from 1, the result of a call R made, or none ("the value"). Every place
// that converts such values sets it first, so a name an R error left behind
// lasts only until the next.
constexpr int conversionOfValue = 0;
constexpr int conversionOfResult = -1;
void setConversionSite(int site);
// "argument 2", "the result" or "the value".
void describeConversionSite(char* text, size_t size);
// True when text holds a NUL before its end, which R strings cannot hold.
bool holdsNul(BSTR text);
// The R error for such a string, naming where it is: element (its indices,
// when not null) within the conversion's site.
[[noreturn]] void refuseNulString(BSTR text, const char* element);
// The R string (CHARSXP) of a BSTR, "" for a null one; refuseNulString for
// one that holds a NUL.
SEXP charFromBstr(BSTR text);
// The same as a character vector of length 1.
SEXP stringFromBstr(BSTR text);

// ---- typed numbers and VARIANT holders ---------------------------------------

SEXP numberFromVariant(VARIANT* var, VARTYPE type);
// The class name of the typed numbers that values of type become
// ("COMDate", ...), or null for a type without one.
const char* typedNumberClass(VARTYPE type);
// values, a double vector, made the typed numbers of className as new()
// makes them: the same vector with the class's attribute. Returns values.
SEXP asTypedNumbers(SEXP values, const char* className);
// The VARTYPE of the numbers a typed number or an R date travels as:
// VT_DATE for "COMDate", "Date" and "POSIXct", VT_CY for "COMCurrency",
// VT_DECIMAL for "COMDecimal"; VT_EMPTY for any other value.
VARTYPE typedNumberType(SEXP obj);
// Those numbers as a double vector (OLE Automation days for R dates).
SEXP typedNumberValues(SEXP obj);
// x as a VARIANT of type (VT_DATE, VT_CY or VT_DECIMAL) in var; an R error
// ("currency value out of range", ...) when the type cannot hold x.
void writeTypedNumber(double x, VARTYPE type, VARIANT* var);
SEXP createRVariantObject(VARIANT* var, VARTYPE kind);
extern "C" void R_Variant_finalizer(SEXP s);
extern "C" SEXP R_createVariant(SEXP type);
extern "C" SEXP R_setVariant(SEXP svar, SEXP value, SEXP type);
// The "ref" of a VARIANT holder; an R error when it holds an external
// pointer of another kind (a server handle, an interface).
SEXP holderPointer(SEXP holder);
// The VARIANT a holder owns, or null for any value that is not a holder.
VARIANT* holderVariant(SEXP obj);
// The R error for an R-held VARIANT or a holder restored from a saved
// session: its VARIANT lived only in the session that made it.
[[noreturn]] void savedSessionVariantError();

// ---- by-reference targets ---------------------------------------------------

// True when storage of type `type` can be read and written as a VARIANT:
// the types array elements may have, and arrays of them.
bool isTargetType(VARTYPE type);
// The last by-reference VARIANT of var's chain: var itself unless it is a
// VT_BYREF|VT_VARIANT whose target is by reference too. Null for a chain too
// long to be anything but a cycle.
VARIANT* lastReference(VARIANT* var);
// A by-value VARIANT of `type` sharing what the storage at target holds:
// read it or copy it, never clear it.
void viewTarget(const void* target, VARTYPE type, VARIANT* view);
// Frees what the storage at target holds and moves value (of `type`, by
// value) into it, leaving value empty. On failure nothing changes.
HRESULT replaceTarget(void* target, VARTYPE type, VARIANT* value);
// A by-value copy of src into dest: a by-reference src, chains included, is
// followed to the value it points to. E_POINTER for a null pointer.
HRESULT copyByValue(VARIANT* dest, VARIANT* src);
// The value a by-reference VARIANT's chain ends at, copied by value into
// *copy (initialised here, then its owner); an R error when there is none.
void copyReferencedValue(VARIANT* var, VARIANT* copy);
// value (by value) coerced with the platform's rules to the type of a
// by-reference target, into out (initialised here). A target array gets an
// array of its element type of the same shape; a single value makes an
// array of one element.
HRESULT coerceToTarget(VARIANT* value, VARTYPE type, VARIANT* out);
// As R_convertRObjectToDCOM, for an argument of a call made from R: a
// by-reference R-held VARIANT is passed as it is, pointing at its storage.
HRESULT convertArgumentToCOM(SEXP obj, VARIANT* var);

// ---- VARIANT references ------------------------------------------------------

// Which by-reference arguments reach R as live references instead of the
// values they point to: none, VT_I4, VT_R8 and VT_BOOL, or every kind.
enum class ByReference { values, numbers, every };
// An argument of the call being served converted to R. References are made
// only while a call is served (a CallReferenceScope is open).
SEXP convertArgumentToR(VARIANT* var, ByReference references);
SEXP createVariantRef(VARIANT* var, VARTYPE baseType);
VARIANT* R_getVariantRef(SEXP ref);
extern "C" SEXP R_getDynamicVariantValue(SEXP ref);
extern "C" SEXP R_setDynamicVariantValue(SEXP ref, SEXP val);

// Collects the VARIANT references made while one client call is served and
// clears their addresses when the call ends, so that none outlives the
// client's VARIANT. Scopes nest (a method may call another server).
class CallReferenceScope {
 public:
  CallReferenceScope();
  // For a client's call: open only when one of its arguments is by
  // reference, the only kind a reference is made of, so that a call of
  // plain values pays nothing.
  explicit CallReferenceScope(const DISPPARAMS* parms);
  ~CallReferenceScope();
  CallReferenceScope(const CallReferenceScope&) = delete;
  CallReferenceScope& operator=(const CallReferenceScope&) = delete;
  // Ends the scope now, together with any scope opened inside it whose
  // destructor an R error skipped; later calls do nothing. Never raises.
  void close();
  static bool isOpen();
  // Adds a reference's external pointer to the innermost open scope.
  static void track(SEXP ref);

 private:
  void open();
  SEXP m_frame;
};

// ---- R to VARIANT ------------------------------------------------------------

HRESULT R_convertRObjectToDCOM(SEXP obj, VARIANT* var);
VARTYPE getDCOMType(SEXP obj);
SAFEARRAY* createQuillArray(SEXP obj, VARIANT* var);
// A one-dimensional array from 0 of the doubles `values` written as type
// (VT_DATE, VT_CY or VT_DECIMAL), stored in var.
void createTypedNumberArray(SEXP values, VARTYPE type, VARIANT* var);
// The lower bound of each of the numDims dimensions of an array made from
// obj: the attribute "lbound" that a client's array brought, else 0.
void arrayLowerBounds(SEXP obj, int numDims, SAFEARRAYBOUND* bounds);
// Nested lists that a client's array of numDims >= 2 dimensions became
// marked with its extents and lower bounds ...
void markArrayLists(SEXP lists, SAFEARRAY* arr, int numDims);
// ... and such lists, still of that shape, written into var as an array of
// VARIANTs of as many dimensions; false, with nothing written, for any
// other value.
bool writeArrayLists(SEXP obj, VARIANT* var);
// True for a vector or list with two or more extents in its dim: a matrix
// or array, which travels as a SAFEARRAY of as many dimensions.
bool travelsAsArray(SEXP obj);
// obj, which has numDims or more extents, as an array of its first numDims
// (dimension 1 its rows, its lower bounds those of the attribute "lbound"
// when it has one), written into var once it is filled; an R error while it
// is filled leaves var as it was.
void createDimensionedArray(SEXP obj, int numDims, VARIANT* var);
extern "C" SEXP R_create2DArray(SEXP obj);
HRESULT createGenericCOMObject(SEXP obj, VARIANT* var);
// A server handle as VT_DISPATCH, a "COMIDispatch" reference as VT_DISPATCH
// and a "COMUnknown" as VT_UNKNOWN, each with a count of its own for var;
// false, with nothing written, for any other value.
bool writeInterfaceVariant(SEXP obj, VARIANT* var);

// Element i of a logical, integer, double or character vector written as a
// scalar VARIANT, a missing value for NA; false, with nothing written, for
// any other R type.
bool writeScalarVariant(SEXP obj, R_xlen_t i, VARIANT* var);
// Raises the "QuillServer_error_conversion" (a DISP_E_TYPEMISMATCH
// "COMError") for a value with no VARIANT form, after a log line naming its
// R type: "a complex vector (R type "complex") cannot be sent to a client".
[[noreturn]] void refuseUnconvertible(SEXP obj);
// A data frame as a two-dimensional array of VARIANTs from 0, from its
// columns (factors as their labels), their names and its row count: a
// header row of the names when header is TRUE, then one row per row.
extern "C" SEXP R_dataFrameArray(SEXP columns, SEXP names, SEXP rows, SEXP header);
// What SafeArrayPutElement takes to store element, a VARIANT of an array's
// elementType (or any VARIANT, for an array of VARIANTs).
void* elementSource(VARIANT* element, VARTYPE elementType);

// The R-held VARIANT: an external pointer tagged R_VARIANT owning a heap
// VARIANT. makeRHeldVariant takes over heapVariant, freeing it when R cannot
// make the pointer.
SEXP makeRHeldVariant(VARIANT* heapVariant);
// The heap VARIANT of an R-held VARIANT, or null for any other value.
VARIANT* rHeldVariant(SEXP obj);
// The VARIANT an R value stands for exactly: an R-held VARIANT's or a
// holder's; null for any other value. Both raise savedSessionVariantError()
// for one restored from a saved session, which is never sent as empty.
VARIANT* carriedVariant(SEXP obj);
// A heap VARIANT, initialised empty; raises an R error when the heap is exhausted.
VARIANT* allocHeapVariant();

#endif
