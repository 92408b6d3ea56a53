// SAFEARRAYs. The caller's bounds come dimension 1 first and are kept in the
// descriptor in reverse, last dimension first; element memory runs with
// dimension 1 fastest. Every descriptor made here is preceded by 16 bytes
// holding, as on Windows, the element VARTYPE in its last 4 bytes or the
// interface IID of an interface array.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/live_counts.h"
#include "platform/oleaut_api.h"
#include "platform/owned_values.h"
#include "platform/quill_extras.h"
#include "platform/vartype_rules.h"
#include "platform/vartype_sizes.h"

namespace {

// Builds, indexes, copies and frees arrays held in two allocations: the descriptor behind its
// prefix, and the element data behind a header of its own. Creation makes the descriptor, stores
// the bounds, then sizes and allocates the data from them; destruction releases the elements, then
// the data, then the descriptor, and is refused while cLocks is above zero. The fFeatures flags
// decide how an element is copied and released: as a BSTR, a VARIANT, an interface pointer or
// plain bytes. Reading or writing a single element holds a lock for the length of the copy.
constexpr size_t kPrefix = 16;
// Elements with one of these flags need a release and a copy of their own; the rest are moved as
// raw bytes.
constexpr USHORT kOwnedElements = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT;
// Data under these flags has no header from allocateData in front of it, so it must not reach
// freeData.
constexpr USHORT kForeignData = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;
constexpr ULONG kMaxLocks = 0xFFFF;

// Valid only for descriptors from SafeArrayAllocDescriptor; one built elsewhere need not have
// these bytes before it.
char* prefixOf(SAFEARRAY* psa) { return reinterpret_cast<char*>(psa) - kPrefix; }

// With cDims 3, dimension 1 is rgsabound[2] and dimension 3 is rgsabound[0]. dim must be from 1 to
// cDims.
SAFEARRAYBOUND& boundOfDimension(SAFEARRAY* psa, UINT dim) { return psa->rgsabound[psa->cDims - dim]; }

// Number of elements, false when it does not fit in memory sizes.
bool elementCount(const SAFEARRAY* psa, size_t* count) {
  // An empty dimension makes the count 0, which is a valid result and not a failure.
  size_t n = 1;
  for (USHORT i = 0; i < psa->cDims; ++i)
    if (__builtin_mul_overflow(n, (size_t)psa->rgsabound[i].cElements, &n)) return false;
  *count = n;
  return true;
}

// Element number of an index vector (rgIndices[0] is dimension 1).
HRESULT elementNumber(SAFEARRAY* psa, const LONG* rgIndices, size_t* number) {
  // With 3 elements from 0 in dimension 1 and 4 from 1 in dimension 2, indices {2, 3} give 2 * 1 +
  // 2 * 3 = 8.
  size_t result = 0, stride = 1;
  for (UINT dim = 1; dim <= psa->cDims; ++dim) {
    const SAFEARRAYBOUND& bound = boundOfDimension(psa, dim);
    // Widened first, because index 2000000000 with lower bound -2000000000 gives 4000000000, too
    // big for a LONG.
    long long offset = (long long)rgIndices[dim - 1] - bound.lLbound;
    if (offset < 0 || offset >= (long long)bound.cElements) return DISP_E_BADINDEX;
    result += (size_t)offset * stride;
    stride *= bound.cElements;
  }
  *number = result;
  return S_OK;
}

// Element data sits behind a header saying where it came from: the C heap,
// or for a big array a mapping of its own, which is zero already and faults
// in huge pages.
constexpr size_t kDataHeader = 16;
// The tag is smaller than the header; the full 16 bytes keep the elements on a 16-byte boundary
// when the block starts on one.
enum class DataSource : size_t { heap, largeBlock };

// Zeroed unless the caller writes every byte before anything reads them.
void* allocateData(size_t bytes, bool zeroed) {
  // Keeps the sum below from wrapping to a tiny block. Zero bytes still allocates the header, so
  // an empty array gets a non-null pvData.
  if (bytes > SIZE_MAX - kDataHeader) return nullptr;
  DataSource source = DataSource::largeBlock;
  // Null means either too small for a mapping or refused by the system; both fall back to the C
  // heap.
  void* block = platformLargeBlock(kDataHeader + bytes, zeroed);
  if (block == nullptr) {
    source = DataSource::heap;
    block = zeroed ? std::calloc(1, kDataHeader + bytes) : std::malloc(kDataHeader + bytes);
    if (block == nullptr) return nullptr;
  }
  *static_cast<DataSource*>(block) = source;
  return static_cast<char*>(block) + kDataHeader;
}

// Takes only pointers that allocateData returned, since it steps back to the header to learn which
// allocator to use.
void freeData(void* data) {
  if (data == nullptr) return;
  void* block = static_cast<char*>(data) - kDataHeader;
  if (*static_cast<DataSource*>(block) == DataSource::largeBlock)
    platformFreeLargeBlock(block);
  else
    std::free(block);
}

void* elementAt(SAFEARRAY* psa, size_t number) {
  return static_cast<char*>(psa->pvData) + number * psa->cbElements;
}

// Gives back what one element owns.
void releaseElement(USHORT features, void* element) {
  // Zeroed elements pass through harmlessly: a null BSTR, an empty VARIANT and a null interface
  // pointer have nothing to give back.
  if (features & FADF_BSTR) {
    SysFreeString(*static_cast<BSTR*>(element));
  } else if (features & FADF_VARIANT) {
    VariantClear(static_cast<VARIANT*>(element));
  } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* unknown = *static_cast<IUnknown**>(element);
    if (unknown != nullptr) unknown->Release();
  }
}

// Gives back what the elements own and zeroes them.
void releaseElements(SAFEARRAY* psa) {
  size_t count;
  if (psa->pvData == nullptr || (psa->fFeatures & kOwnedElements) == 0 || !elementCount(psa, &count)) return;
  for (size_t i = 0; i < count; ++i) releaseElement(psa->fFeatures, elementAt(psa, i));
  // Foreign data stays attached after SafeArrayDestroyData, so a second call must find nulls and
  // not release the same values again.
  std::memset(psa->pvData, 0, count * psa->cbElements);
}

// Copies one element into `dest` memory that holds nothing.
HRESULT copyElement(USHORT features, void* dest, void* src, ULONG size) {
  if (features & FADF_BSTR) {
    BSTR text = *static_cast<BSTR*>(src);
    BSTR copy = quill_platform::copyBstr(text);
    // A null BSTR copies to null, so only a null copy of a non-null text is a failure. dest is
    // then left untouched, which SafeArrayPutElement relies on.
    if (copy == nullptr && text != nullptr) return E_OUTOFMEMORY;
    *static_cast<BSTR*>(dest) = copy;
    return S_OK;
  }
  if (features & FADF_VARIANT) {
    // VariantCopy clears its destination first, so uninitialised memory must be made an empty
    // VARIANT beforehand.
    VariantInit(static_cast<VARIANT*>(dest));
    return VariantCopy(static_cast<VARIANT*>(dest), static_cast<VARIANT*>(src));
  }
  if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* unknown = *static_cast<IUnknown**>(src);
    if (unknown != nullptr) unknown->AddRef();
    *static_cast<IUnknown**>(dest) = unknown;
    return S_OK;
  }
  std::memcpy(dest, src, size);
  return S_OK;
}

}  // namespace

HRESULT WINAPI SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_POINTER;
  *ppsaOut = nullptr;
  // cDims is stored in a USHORT, and zero would wrap the cDims - 1 below.
  if (cDims == 0 || cDims > 0xFFFF) return E_INVALIDARG;
  // SAFEARRAY already contains one bound, so three dimensions add room for two more.
  size_t size = kPrefix + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
  char* block = static_cast<char*>(std::calloc(1, size));
  if (block == nullptr) return E_OUTOFMEMORY;
  SAFEARRAY* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
  psa->cDims = (USHORT)cDims;
  // Balanced by the decrement in SafeArrayDestroyDescriptor, so each descriptor must end there.
  quill_platform::liveSafeArrays.fetch_add(1);
  *ppsaOut = psa;
  return S_OK;
}

HRESULT WINAPI SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) {
  ULONG size = vartypeSize(vt);
  if (size == 0) return E_INVALIDARG;
  HRESULT hr = SafeArrayAllocDescriptor(cDims, ppsaOut);
  if (FAILED(hr)) return hr;
  SAFEARRAY* psa = *ppsaOut;
  psa->cbElements = size;
  // The prefix holds either an IID or a VARTYPE, and the FADF_HAVE flag set here tells readers
  // which.
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    psa->fFeatures = FADF_HAVEIID | (vt == VT_UNKNOWN ? FADF_UNKNOWN : FADF_DISPATCH);
    std::memcpy(prefixOf(psa), vt == VT_UNKNOWN ? &IID_IUnknown : &IID_IDispatch, sizeof(IID));
  } else {
    psa->fFeatures = FADF_HAVEVARTYPE | (vt == VT_BSTR ? FADF_BSTR : vt == VT_VARIANT ? FADF_VARIANT : 0);
    DWORD stored = vt;
    std::memcpy(prefixOf(psa) + kPrefix - sizeof(DWORD), &stored, sizeof(DWORD));
  }
  return S_OK;
}

namespace {

// Needs the bounds and cbElements set and no data attached yet, because pvData is overwritten. A
// size that overflows is reported as out of memory.
HRESULT allocateArrayData(SAFEARRAY* psa, bool zeroed) {
  if (psa == nullptr) return E_INVALIDARG;
  size_t count, bytes;
  if (!elementCount(psa, &count) || __builtin_mul_overflow(count, (size_t)psa->cbElements, &bytes))
    return E_OUTOFMEMORY;
  psa->pvData = allocateData(bytes, zeroed);
  return psa->pvData != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Elements that own something are released when the array goes, so they
// start null even for a caller that fills every element.
bool needsZeroedData(const SAFEARRAY* psa, bool callerFillsAll) {
  // A VT_I4 array to be filled skips zeroing; a VT_BSTR array to be filled does not.
  return !callerFillsAll || (psa->fFeatures & kOwnedElements) != 0;
}

SAFEARRAY* createArray(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound, bool callerFillsAll) {
  if (rgsabound == nullptr) return nullptr;
  SAFEARRAY* psa;
  if (FAILED(SafeArrayAllocDescriptorEx(vt, cDims, &psa))) return nullptr;
  for (UINT dim = 1; dim <= cDims; ++dim) boundOfDimension(psa, dim) = rgsabound[dim - 1];
  if (FAILED(allocateArrayData(psa, needsZeroedData(psa, callerFillsAll)))) {
    // No data was attached, so freeing the descriptor is enough and keeps the live count right.
    SafeArrayDestroyDescriptor(psa);
    return nullptr;
  }
  return psa;
}

}  // namespace

HRESULT WINAPI SafeArrayAllocData(SAFEARRAY* psa) { return allocateArrayData(psa, true); }

SAFEARRAY* WINAPI SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  return createArray(vt, cDims, rgsabound, false);
}

SAFEARRAY* platformCreateArrayToFill(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  return createArray(vt, cDims, rgsabound, true);
}

SAFEARRAY* WINAPI SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  // SAFEARRAYBOUND has the count first, the reverse of the parameters: lower bound 1 with 5
  // elements gives indices 1 to 5.
  SAFEARRAYBOUND bound = {cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT WINAPI SafeArrayDestroyData(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  releaseElements(psa);
  // Foreign memory stays with its supplier, though its elements were released above. Own memory is
  // freed and pvData nulled, so a repeated call does nothing.
  if ((psa->fFeatures & kForeignData) == 0) {
    freeData(psa->pvData);
    psa->pvData = nullptr;
  }
  return S_OK;
}

HRESULT WINAPI SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  // The allocation starts at the prefix, not at psa. pvData is not looked at, so the data must be
  // dealt with first.
  std::free(prefixOf(psa));
  quill_platform::liveSafeArrays.fetch_sub(1);
  return S_OK;
}

HRESULT WINAPI SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  HRESULT hr = SafeArrayDestroyData(psa);
  // A locked array stops here with both its data and descriptor intact.
  if (FAILED(hr)) return hr;
  return SafeArrayDestroyDescriptor(psa);
}

UINT WINAPI SafeArrayGetDim(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cDims; }

UINT WINAPI SafeArrayGetElemsize(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cbElements; }

HRESULT WINAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = boundOfDimension(psa, nDim).lLbound;
  return S_OK;
}

HRESULT WINAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  // Lower bound 1 with 5 elements gives 5; an empty dimension gives one less than its lower bound.
  const SAFEARRAYBOUND& bound = boundOfDimension(psa, nDim);
  *plUbound = (LONG)(bound.lLbound + (long long)bound.cElements - 1);
  return S_OK;
}

HRESULT WINAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  // The stored type is the most exact, so it is tried first; the feature flags serve descriptors
  // without a filled prefix.
  if (psa->fFeatures & FADF_HAVEVARTYPE) {
    DWORD stored;
    std::memcpy(&stored, prefixOf(psa) + kPrefix - sizeof(DWORD), sizeof(DWORD));
    *pvt = (VARTYPE)stored;
  } else if (psa->fFeatures & FADF_HAVEIID) {
    *pvt = (psa->fFeatures & FADF_DISPATCH) ? VT_DISPATCH : VT_UNKNOWN;
  } else if (psa->fFeatures & FADF_BSTR) {
    *pvt = VT_BSTR;
  } else if (psa->fFeatures & FADF_VARIANT) {
    *pvt = VT_VARIANT;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT WINAPI SafeArrayLock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  // Adding before testing lets racing threads each see their own result; one that passes the limit
  // takes its count back.
  if (__atomic_add_fetch(&psa->cLocks, 1, __ATOMIC_SEQ_CST) > kMaxLocks) {
    __atomic_sub_fetch(&psa->cLocks, 1, __ATOMIC_SEQ_CST);
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT WINAPI SafeArrayUnlock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  ULONG locks = __atomic_load_n(&psa->cLocks, __ATOMIC_SEQ_CST);
  // A failed exchange reloads locks, so zero is tested again on each pass and the count cannot
  // wrap below it.
  do {
    if (locks == 0) return E_UNEXPECTED;
  } while (!__atomic_compare_exchange_n(&psa->cLocks, &locks, locks - 1, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST));
  return S_OK;
}

HRESULT WINAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  // The lock outlives a successful call and blocks destruction until SafeArrayUnaccessData.
  HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT WINAPI SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT WINAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (psa == nullptr || rgIndices == nullptr || ppvData == nullptr) return E_INVALIDARG;
  size_t number;
  // Takes no lock; the result points into the array's own memory.
  HRESULT hr = elementNumber(psa, rgIndices, &number);
  if (SUCCEEDED(hr)) *ppvData = elementAt(psa, number);
  return hr;
}

HRESULT WINAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr || pv == nullptr) return E_INVALIDARG;
  size_t number;
  HRESULT hr = elementNumber(psa, rgIndices, &number);
  if (FAILED(hr)) return hr;
  hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  // pv is treated as empty memory: whatever it held is not released, and the caller owns the BSTR,
  // VARIANT contents or reference it receives.
  hr = copyElement(psa->fFeatures, pv, elementAt(psa, number), psa->cbElements);
  SafeArrayUnlock(psa);
  return hr;
}

// For BSTR arrays `pv` is the BSTR itself, for interface arrays the
// interface pointer, otherwise the address of the value.
HRESULT WINAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr) return E_INVALIDARG;
  bool passedByValue = (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH)) != 0;
  // Null is a legal BSTR or interface value and is stored as such; for other types there would be
  // nothing to read.
  if (pv == nullptr && !passedByValue) return E_INVALIDARG;
  size_t number;
  HRESULT hr = elementNumber(psa, rgIndices, &number);
  if (FAILED(hr)) return hr;
  hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  void* element = elementAt(psa, number);
  if (psa->fFeatures & FADF_VARIANT) {
    hr = VariantCopy(static_cast<VARIANT*>(element), static_cast<VARIANT*>(pv));
  } else if (passedByValue) {
    // Copy the new value first: it may be the element being replaced.
    void* old = *static_cast<void**>(element);
    // copyElement wants the address of a value, and here pv is the value, hence &pv.
    hr = copyElement(psa->fFeatures, element, &pv, psa->cbElements);
    if (SUCCEEDED(hr)) releaseElement(psa->fFeatures, &old);
  } else {
    std::memcpy(element, pv, psa->cbElements);
  }
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT WINAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (psa == nullptr) return S_OK;
  SAFEARRAY* copy;
  HRESULT hr = SafeArrayAllocDescriptor(psa->cDims, &copy);
  if (FAILED(hr)) return hr;
  // The prefix is read only when a flag vouches for it, since other descriptors may have none.
  if (psa->fFeatures & (FADF_HAVEIID | FADF_HAVEVARTYPE)) std::memcpy(prefixOf(copy), prefixOf(psa), kPrefix);
  // The copy's data comes from allocateData, so it must lose the foreign flags or it would never
  // be freed.
  copy->fFeatures = psa->fFeatures & ~kForeignData;
  copy->cbElements = psa->cbElements;
  std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
  if (psa->pvData != nullptr) {
    // Owning elements start zeroed, so a copy that fails halfway can be destroyed with the
    // unreached ones still null.
    hr = allocateArrayData(copy, needsZeroedData(copy, true));
    size_t count = 0;
    elementCount(psa, &count);
    if (SUCCEEDED(hr) && (copy->fFeatures & kOwnedElements) == 0)
      std::memcpy(copy->pvData, psa->pvData, count * psa->cbElements);
    else
      for (size_t i = 0; SUCCEEDED(hr) && i < count; ++i)
        hr = copyElement(copy->fFeatures, elementAt(copy, i), elementAt(psa, i), psa->cbElements);
    if (FAILED(hr)) {
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}
