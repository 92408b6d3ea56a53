/*
 * Turns a TypeDescription into a flat run of bytes and back. The format has no field tags or
 * versions: the order of the calls is the format, so each write function and its read counterpart
 * must change together, on both sides of the wire. Lists travel as a count followed by their
 * items, nested for parameters and constants. Readers report trouble through the Reader's failed
 * flag, and their false results end readDescription early.
 */
#include "testsupport/typeWire.h"

namespace hostwire {

namespace {

// At most this many members, and parameters a member: more is a broken message.
const uint32_t kMostItems = 4096;

void writeText(Writer& out, const OleText& text) { out.string(text.data(), (uint32_t)text.size()); }

bool readText(Reader& in, OleText* text) {
  // A null BSTR becomes an empty text. SysStringLen gives the stored length, so a text with
  // embedded nulls is not cut short, and SysFreeString accepts null.
  BSTR value = in.bstr();
  *text = value != nullptr ? OleText(value, SysStringLen(value)) : OleText();
  SysFreeString(value);
  return !in.failed;
}

void writeGuid(Writer& out, const GUID& guid) { out.raw(&guid, sizeof guid); }

void writeMembers(Writer& out, const std::vector<MemberDescription>& members) {
  out.u32((uint32_t)members.size());
  for (const MemberDescription& m : members) {
    writeText(out, m.name);
    out.u32((uint32_t)m.id);
    out.u32((uint32_t)m.kind);
    out.u16(m.result);
    out.u16(m.flags);
    out.u8(m.vararg);
    writeText(out, m.help);
    out.u32((uint32_t)m.parameters.size());
    for (const ParameterDescription& p : m.parameters) {
      writeText(out, p.name);
      out.u16(p.type);
      out.u8(p.optional);
    }
  }
}

bool readMembers(Reader& in, std::vector<MemberDescription>* members) {
  uint32_t count = in.u32();
  // Checked before the loop, so a garbled count cannot drive it: 4096 passes, 4097 is refused.
  if (count > kMostItems) return false;
  for (uint32_t i = 0; i < count && !in.failed; ++i) {
    MemberDescription m;
    readText(in, &m.name);
    // The casts undo the writer's, so negative ids survive: -4 travels as 0xFFFFFFFC and comes
    // back as -4.
    m.id = (MEMBERID)in.u32();
    m.kind = (INVOKEKIND)in.u32();
    m.result = in.u16();
    m.flags = in.u16();
    m.vararg = in.u8() != 0;
    readText(in, &m.help);
    uint32_t params = in.u32();
    // Returns before the push below, so this member is not added, though earlier ones stay in the
    // list.
    if (params > kMostItems) return false;
    for (uint32_t j = 0; j < params && !in.failed; ++j) {
      ParameterDescription p;
      readText(in, &p.name);
      p.type = in.u16();
      p.optional = in.u8() != 0;
      m.parameters.push_back(p);
    }
    members->push_back(m);
  }
  return !in.failed;
}

void writeEnumerations(Writer& out, const std::vector<EnumDescription>& enumerations) {
  out.u32((uint32_t)enumerations.size());
  for (const EnumDescription& e : enumerations) {
    writeText(out, e.name);
    out.u32((uint32_t)e.constants.size());
    for (const ConstantDescription& c : e.constants) {
      writeText(out, c.name);
      // Sent as its bytes in memory, so both sides must agree on the type and layout of value.
      out.raw(&c.value, sizeof c.value);
      out.u32((uint32_t)c.id);
    }
  }
}

bool readEnumerations(Reader& in, std::vector<EnumDescription>* enumerations) {
  uint32_t count = in.u32();
  if (count > kMostItems) return false;
  for (uint32_t i = 0; i < count && !in.failed; ++i) {
    EnumDescription e;
    readText(in, &e.name);
    uint32_t constants = in.u32();
    if (constants > kMostItems) return false;
    for (uint32_t j = 0; j < constants && !in.failed; ++j) {
      ConstantDescription c;
      readText(in, &c.name);
      in.raw(&c.value, sizeof c.value);
      c.id = (MEMBERID)in.u32();
      e.constants.push_back(c);
    }
    enumerations->push_back(e);
  }
  return !in.failed;
}

}  // namespace

void writeDescription(Writer& out, const TypeDescription& d) {
  writeText(out, d.name);
  writeText(out, d.help);
  writeGuid(out, d.interfaceId);
  writeText(out, d.className);
  writeGuid(out, d.classId);
  writeText(out, d.libraryName);
  writeText(out, d.libraryHelp);
  writeGuid(out, d.libraryId);
  writeMembers(out, d.members);
  writeText(out, d.eventsName);
  writeGuid(out, d.eventsId);
  writeMembers(out, d.events);
  writeEnumerations(out, d.enumerations);
}

// The lists are appended to, not cleared, so d should start out empty. The raw GUID reads are not
// tested themselves; the next read's look at in.failed covers them.
bool readDescription(Reader& in, TypeDescription* d) {
  if (!readText(in, &d->name) || !readText(in, &d->help)) return false;
  in.raw(&d->interfaceId, sizeof d->interfaceId);
  if (!readText(in, &d->className)) return false;
  in.raw(&d->classId, sizeof d->classId);
  if (!readText(in, &d->libraryName) || !readText(in, &d->libraryHelp)) return false;
  in.raw(&d->libraryId, sizeof d->libraryId);
  if (!readMembers(in, &d->members) || !readText(in, &d->eventsName)) return false;
  in.raw(&d->eventsId, sizeof d->eventsId);
  return readMembers(in, &d->events) && readEnumerations(in, &d->enumerations);
}

}  // namespace hostwire
