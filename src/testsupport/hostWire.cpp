// The harness's byte format: see hostWire.h.
#include "testsupport/hostWire.h"

#include <cstring>

namespace hostwire {

// Low half first, here and in u32 and u64, each built on the one below: 0x1234 goes out as 34 12.
void Writer::u16(uint16_t v) {
  u8((uint8_t)v);
  u8((uint8_t)(v >> 8));
}

void Writer::u32(uint32_t v) {
  u16((uint16_t)v);
  u16((uint16_t)(v >> 16));
}

void Writer::u64(uint64_t v) {
  u32((uint32_t)v);
  u32((uint32_t)(v >> 32));
}

// Little-endian on both sides (x86-64), so plain bytes.
void Writer::raw(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + n);
}

// A null string and an empty one stay distinct: null is the marker alone, empty is a length of 0.
// The length counts UTF-16 units, not bytes.
void Writer::string(const OLECHAR* str, uint32_t n) {
  if (str == nullptr) {
    u32(kNullString);
    return;
  }
  u32(n);
  for (uint32_t i = 0; i < n; ++i) u16((uint16_t)str[i]);
}

// SysStringLen gives the stored length, so zeros inside the string are sent too.
void Writer::bstr(BSTR str) { string(str, str == nullptr ? 0 : SysStringLen(str)); }

// The length leaves out its own four bytes: a 3-byte message becomes 7 bytes, starting 03 00 00
// 00.
std::vector<uint8_t> Writer::framed() const {
  Writer message;
  message.u32((uint32_t)bytes.size());
  message.raw(bytes.data(), bytes.size());
  return message.bytes;
}

// Failure is sticky: once failed is set, every later read gives zeros and leaves the position
// alone, so a caller may read several fields and test failed once.
bool Reader::raw(void* out, size_t n) {
  if (failed || (size_t)(end - at) < n) {
    failed = true;
    memset(out, 0, n);
    return false;
  }
  memcpy(out, at, n);
  at += n;
  return true;
}

uint8_t Reader::u8() {
  uint8_t v;
  raw(&v, 1);
  return v;
}

uint16_t Reader::u16() {
  // The low half is read in a statement of its own because C++ leaves the order of the operands of
  // | open.
  uint16_t lo = u8();
  return (uint16_t)(lo | (uint16_t)(u8() << 8));
}

uint32_t Reader::u32() {
  uint32_t lo = u16();
  return lo | ((uint32_t)u16() << 16);
}

uint64_t Reader::u64() {
  uint64_t lo = u32();
  return lo | ((uint64_t)u32() << 32);
}

bool Reader::claim(uint64_t count, size_t eachAtLeast) {
  // Dividing avoids the overflow that count * eachAtLeast could have; eachAtLeast must not be 0.
  // With 10 bytes left and 4 per item, a count of 2 passes and 3 fails.
  if (!failed && count <= (uint64_t)(end - at) / eachAtLeast) return true;
  failed = true;
  return false;
}

BSTR Reader::text() {
  BSTR str = bstr();
  if (str == nullptr) failed = true;
  return str;
}

BSTR Reader::bstr() {
  uint32_t n = u32();
  // Null comes back both for a null string and for a failure; only failed tells them apart.
  if (failed || n == kNullString) return nullptr;
  if ((size_t)(end - at) / 2 < n) {
    failed = true;
    return nullptr;
  }
  BSTR str = SysAllocStringLen(nullptr, n);
  if (str == nullptr) {
    failed = true;
    return nullptr;
  }
  for (uint32_t i = 0; i < n; ++i) str[i] = (OLECHAR)u16();
  return str;
}

VARIANT* Targets::add() {
  // A deque keeps its elements in place when it grows at the end, so pointers to earlier slots
  // stay good.
  slots.emplace_back();
  VariantInit(&slots.back());
  return &slots.back();
}

void Targets::clear() {
  // VariantClear does not follow a by-reference VARIANT, so each target is freed once, through its
  // own slot. Values decoded into these targets must not be followed afterwards.
  for (auto slot = slots.rbegin(); slot != slots.rend(); ++slot) VariantClear(&*slot);
  slots.clear();
}

// A DECIMAL fills the whole VARIANT, its first word overlaying the type tag;
// every other value sits in the union after the reserved words.
void* dataOf(VARIANT* v, VARTYPE vt) {
  return vt == VT_DECIMAL ? (void*)&v->decVal : (void*)&v->lVal;
}

VARIANT viewOf(VARTYPE vt, const void* slot) {
  VARIANT view;
  VariantInit(&view);
  memcpy(dataOf(&view, vt), slot, referenceTargetSize(vt));
  // Set after the copy, since a DECIMAL's copy overwrites the type tag.
  view.vt = vt;
  return view;
}

static void writeArray(Writer& out, SAFEARRAY* array, VARTYPE base, ObjectIds& ids) {
  if (array == nullptr) {
    // Zero dimensions stand for a null array; readArray turns them back into one.
    out.u16(0);
    return;
  }
  UINT dims = SafeArrayGetDim(array);
  out.u16((uint16_t)dims);
  size_t count = 1;
  for (UINT d = 1; d <= dims; ++d) {
    // These defaults make a count of 0: -1 - 0 + 1.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, d, &lower);
    SafeArrayGetUBound(array, d, &upper);
    // Unsigned, so that an upper bound wrapped round LONG still gives the count.
    uint32_t n = (uint32_t)upper - (uint32_t)lower + 1u;
    // Dimension 1 goes first, the order in which SafeArrayCreate takes its bounds. Bounds 1 to 3
    // are sent as 1, then 3.
    out.u32((uint32_t)lower);
    out.u32(n);
    count *= n;
  }
  void* data = nullptr;
  if (count == 0 || FAILED(SafeArrayAccessData(array, &data))) return;
  UINT size = SafeArrayGetElemsize(array);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* element = static_cast<const uint8_t*>(data) + i * size;
    if (base == VT_VARIANT)
      writeValue(out, *reinterpret_cast<const VARIANT*>(element), ids);
    else
      writeValue(out, viewOf(base, element), ids);
  }
  SafeArrayUnaccessData(array);
}

void writeValue(Writer& out, const VARIANT& value, ObjectIds& ids) {
  VARTYPE vt = value.vt;
  out.u16(vt);
  // Tested before VT_ARRAY, as a reference to an array carries both flags. The target follows as a
  // full value with its own type word: VT_BYREF|VT_I4 is sent as 0x4003, 0x0003, then four bytes.
  if (vt & VT_BYREF) {
    VARTYPE base = (VARTYPE)(vt & ~VT_BYREF);
    if (base == VT_VARIANT)
      writeValue(out, *value.pvarVal, ids);
    else
      writeValue(out, viewOf(base, value.byref), ids);
    return;
  }
  if (vt & VT_ARRAY) {
    writeArray(out, value.parray, (VARTYPE)(vt & ~VT_ARRAY), ids);
    return;
  }
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      return;
    case VT_BSTR:
      out.bstr(value.bstrVal);
      return;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      out.u32(value.punkVal == nullptr ? kNullObject : ids.idOf(value.punkVal, vt));
      return;
    case VT_DECIMAL:
      // After the reserved word that overlays the type tag.
      out.raw(reinterpret_cast<const uint8_t*>(&value.decVal) + 2, sizeof(DECIMAL) - 2);
      return;
    default:
      out.raw(&value.lVal, vartypeSize(vt));
  }
}

static bool readValueAt(Reader& in, VARIANT* value, ObjectIds& ids, Targets& targets, int depth);

// Each element takes at least its type word on the wire: the bytes left
// bound the count before anything is made for it.
static bool readArray(Reader& in, VARIANT* value, VARTYPE vt, ObjectIds& ids, Targets& targets,
                      int depth) {
  VARTYPE base = (VARTYPE)(vt & ~VT_ARRAY);
  UINT dims = in.u16();
  if (in.failed || vartypeSize(base) == 0) return false;
  if (dims == 0) {
    value->vt = vt;
    value->parray = nullptr;
    return true;
  }
  // Each dimension takes 8 bytes, a lower bound and a count, so this limits the vector made next.
  if (!in.claim(dims, 8)) return false;
  std::vector<SAFEARRAYBOUND> bounds(dims);
  uint64_t count = 1;
  for (UINT d = 0; d < dims; ++d) {
    bounds[d].lLbound = (LONG)in.u32();
    bounds[d].cElements = in.u32();
    count *= bounds[d].cElements;
    // Checked after every dimension, so an oversized product is refused before the next count
    // multiplies it.
    if (count > 0 && !in.claim(count, 2)) return false;
  }
  if (in.failed) return false;
  SAFEARRAY* array = SafeArrayCreate(base, dims, bounds.data());
  if (array == nullptr) return false;
  // The copies below step by vartypeSize, so the array's own element size must agree with it.
  bool ok = SafeArrayGetElemsize(array) == vartypeSize(base);
  void* data = nullptr;
  if (ok && count > 0) ok = SUCCEEDED(SafeArrayAccessData(array, &data));
  for (size_t i = 0; ok && i < count; ++i) {
    uint8_t* element = static_cast<uint8_t*>(data) + i * vartypeSize(base);
    VARIANT item;
    // A by-reference element would point into targets, which the array does not own, so it is
    // refused. In a typed array each element must also have exactly the array's type.
    ok = readValueAt(in, &item, ids, targets, depth + 1) && !(item.vt & VT_BYREF) &&
         (base == VT_VARIANT || item.vt == base);
    if (!ok) {
      VariantClear(&item);
    } else if (base == VT_VARIANT) {
      // The bytes move into the array together with what they own, so item is not cleared after
      // this.
      memcpy(element, &item, sizeof(VARIANT));
    } else {
      memcpy(element, dataOf(&item, base), vartypeSize(base));
    }
  }
  // Unlocked first, because SafeArrayDestroy refuses a locked array. Destroying it also frees the
  // elements already moved in; the rest are still zero from SafeArrayCreate.
  if (data != nullptr) SafeArrayUnaccessData(array);
  if (!ok) {
    SafeArrayDestroy(array);
    return false;
  }
  value->vt = vt;
  value->parray = array;
  return true;
}

bool readValue(Reader& in, VARIANT* value, ObjectIds& ids, Targets& targets) {
  return readValueAt(in, value, ids, targets, 0);
}

static bool readValueAt(Reader& in, VARIANT* value, ObjectIds& ids, Targets& targets, int depth) {
  // Comes before any return, so the caller can clear the value after a failure; the type is set
  // only once the contents are complete.
  VariantInit(value);
  VARTYPE vt = in.u16();
  if (in.failed || depth > kMaxNesting) return false;
  if (vt & VT_BYREF) {
    VARTYPE base = (VARTYPE)(vt & ~VT_BYREF);
    VARIANT* slot = targets.add();
    if (!readValueAt(in, slot, ids, targets, depth + 1)) return false;
    // The pointer set below is typed by base, so the decoded target must really have that type;
    // only a reference to a VARIANT accepts whatever came.
    if (base != VT_VARIANT && slot->vt != base) return false;
    value->vt = vt;
    if (base == VT_VARIANT)
      value->pvarVal = slot;
    else if (base & VT_ARRAY)
      value->pparray = &slot->parray;
    else
      value->byref = dataOf(slot, base);
    return true;
  }
  if (vt & VT_ARRAY) return readArray(in, value, vt, ids, targets, depth);
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      value->vt = vt;
      return true;
    case VT_BSTR: {
      BSTR text = in.bstr();
      if (in.failed) return false;
      value->vt = VT_BSTR;
      value->bstrVal = text;
      return true;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      uint32_t id = in.u32();
      IUnknown* object = nullptr;
      if (in.failed || (id != kNullObject && !ids.objectOf(id, vt, &object))) return false;
      value->vt = vt;
      // The count objectOf gave now belongs to value, and VariantClear releases it.
      value->punkVal = object;
      return true;
    }
    case VT_DECIMAL: {
      DECIMAL number;
      memset(&number, 0, sizeof number);
      if (!in.raw(reinterpret_cast<uint8_t*>(&number) + 2, sizeof(DECIMAL) - 2)) return false;
      value->decVal = number;
      // Must follow the assignment above, which overwrites the tag with the DECIMAL's zeroed first
      // word.
      value->vt = VT_DECIMAL;
      return true;
    }
    default: {
      size_t size = vartypeSize(vt);
      // A bare VT_VARIANT is no value; it is valid only with VT_BYREF or VT_ARRAY.
      if (size == 0 || vt == VT_VARIANT) return false;
      if (!in.raw(&value->lVal, size)) return false;
      value->vt = vt;
      return true;
    }
  }
}

// A VT_BYREF|VT_VARIANT that leads to a VT_BYREF|VT_I4 gives VT_I4 and the address of the integer;
// an argument that is no reference gives VT_VARIANT and itself.
ChainEnd chainEnd(VARIANT* arg) {
  VARIANT* at = arg;
  // Chains are short; a longer one is treated as ending where the bound stops.
  for (int depth = 0; depth < 16 && V_VT(at) == (VT_BYREF | VT_VARIANT) && at->pvarVal != nullptr;
       ++depth)
    at = at->pvarVal;
  if (V_VT(at) & VT_BYREF) return {(VARTYPE)(V_VT(at) & ~VT_BYREF), at->byref};
  return {VT_VARIANT, at};
}

// Unlike writeValue, this sends no type word for the reference itself: a VT_BYREF|VT_I4 argument
// gives just 0x0003 and four bytes.
void writeReferenceTarget(Writer& out, VARIANT* arg, ObjectIds& ids) {
  ChainEnd end = chainEnd(arg);
  if (end.type == VT_VARIANT)
    writeValue(out, *static_cast<VARIANT*>(end.slot), ids);
  else
    writeValue(out, viewOf(end.type, end.slot), ids);
}

}  // namespace hostwire
