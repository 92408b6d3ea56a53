// The byte format of the script-host harness: the messages the Windows host
// program and the package's bridge exchange over their loopback socket, and
// VARIANTs as little-endian records. Compiled into both sides, so that each
// reads exactly what the other writes.
#ifndef QUILL_HOSTWIRE_H
#define QUILL_HOSTWIRE_H

#include <cstdint>
#include <deque>
#include <vector>

#ifdef QUILL_HOST_PROGRAM
#include <windows.h>
#include <oleauto.h>
#else
#include "platform/platform.h"
#endif
#include "platform/vartype_sizes.h"

namespace hostwire {

// The first byte of every message; a message travels as a 32-bit length and
// that many bytes.
enum MessageKind : uint8_t {
  kHello = 'T',        // host -> R: the run's token
  kCase = 'C',         // R -> host: engine name, script
  kQuit = 'Q',         // R -> host: no more cases
  kNames = 'N',        // host -> R: object id, names
  kNamesReply = 'n',   // R -> host: status, identifiers
  kInvoke = 'I',       // host -> R: object id, identifier, flags, arguments
  kInvokeReply = 'i',  // R -> host: status, result, by-reference values, error
  kRelease = 'R',      // host -> R: a proxy's final release
  kOutput = 'O',       // host -> R: one line of the case's output
  kDone = 'D',         // host -> R: the case's engine is closed
  kClasses = 'K',      // R -> host: classes to register (ProgID, CLSID text each)
  kClassesReply = 'k', // host -> R: a status for each
  kRevoke = 'U',       // R -> host: revoke every class the host registered
  kRevokeReply = 'u',  // host -> R: keys left, classes a client still reaches
  kCreate = 'M',       // host -> R: a client creates an object of a ProgID
  kCreateReply = 'm',  // R -> host: status, object id, failure's description
  kType = 'Y',         // host -> R: object id, whose type information the engine asks for
  kTypeReply = 'y',    // R -> host: status (S_FALSE: none), then the type's description
  kConnect = 'A',      // host -> R: object id, whose default source interface a script connects to
  kConnectReply = 'a', // R -> host: status, connection id, events (identifier, name each)
  kDisconnect = 'X',   // host -> R: connection id
  kDisconnectReply = 'x', // R -> host: status
  kEvent = 'E',        // R -> host: connection id, identifier, arguments (last first)
  kEventReply = 'e',   // host -> R: status
};

// Object ids: 0 stands for a null pointer, kForeignObject for an object of
// the script's own, which only its engine can call.
const uint32_t kNullObject = 0;
const uint32_t kForeignObject = 0xFFFFFFFFu;
const uint32_t kNullString = 0xFFFFFFFFu;

// Result kinds of an invoke reply.
enum ResultKind : uint8_t { kNoResult = 0, kValueResult = 1, kItemsResult = 2 };

class Writer {
 public:
  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v);
  void u32(uint32_t v);
  void u64(uint64_t v);
  void raw(const void* data, size_t n);
  // A wide string of n units; a null str is written as kNullString.
  void string(const OLECHAR* str, uint32_t n);
  void bstr(BSTR str);
  // The message: its length, then its bytes.
  std::vector<uint8_t> framed() const;

  std::vector<uint8_t> bytes;
};

// Reads what a Writer wrote; a read past the end sets failed and gives zeros.
// Counts read from the wire are believed only as far as the bytes sent can
// hold what they count (claim), so that a few bytes never make a large
// allocation.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : at(data), end(data + size) {}
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  bool raw(void* out, size_t n);
  // A new BSTR (null for a null string); sets failed when memory runs out.
  BSTR bstr();
  // A BSTR that must be there: a null string sets failed too.
  BSTR text();
  // True when the bytes left can hold `count` items of at least
  // `eachAtLeast` bytes; otherwise sets failed.
  bool claim(uint64_t count, size_t eachAtLeast);
  bool atEnd() const { return at == end; }

  bool failed = false;

 private:
  const uint8_t* at;
  const uint8_t* end;
};

// How interface pointers cross: each side numbers what it sends and finds
// what the other side numbered.
class ObjectIds {
 public:
  virtual ~ObjectIds() = default;
  // The id under which the other side will know object (never null here).
  virtual uint32_t idOf(IUnknown* object, VARTYPE vt) = 0;
  // A new count on the object of id into *object; false when id names none.
  virtual bool objectOf(uint32_t id, VARTYPE vt, IUnknown** object) = 0;
};

// The storage a decoded by-reference VARIANT points into. Stable addresses;
// clear() frees what the targets hold.
class Targets {
 public:
  ~Targets() { clear(); }
  VARIANT* add();
  void clear();

 private:
  std::deque<VARIANT> slots;
};

void writeValue(Writer& out, const VARIANT& value, ObjectIds& ids);

// How deep arrays of VARIANTs and chains of references may nest in one
// value: script values nest a few levels, and a decoder must not give its
// stack to a request.
const int kMaxNesting = 100;

// Decodes one value into *value, which the caller owns afterwards (and
// clears also on failure); by-reference targets go into targets. A value
// nested deeper than kMaxNesting is refused.
bool readValue(Reader& in, VARIANT* value, ObjectIds& ids, Targets& targets);

// Where a chain of by-reference VARIANTs ends: a VARIANT that holds a value
// (type VT_VARIANT, slot a VARIANT*), or a typed slot of VT_BYREF|type.
struct ChainEnd {
  VARTYPE type;
  void* slot;
};
ChainEnd chainEnd(VARIANT* arg);

// Where the value of a VARIANT of type vt sits in it.
void* dataOf(VARIANT* v, VARTYPE vt);

// A VARIANT of type vt that shows, without owning it, the value at slot.
VARIANT viewOf(VARTYPE vt, const void* slot);

// The value at the end of a by-reference argument's chain.
void writeReferenceTarget(Writer& out, VARIANT* arg, ObjectIds& ids);

}  // namespace hostwire

#endif
