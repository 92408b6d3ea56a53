// The encoding of a type library. A file is a header, the offsets of the
// type entries, a directory of fifteen segments and the segments in this
// order: type entries, GUID hash, GUIDs, references, imported types,
// imported files, name hash, names, strings, type descriptions. After them
// come each type's functions, in type order. Every number is little-endian;
// names and strings are padded with 'W' to four bytes.
#include "platform/typelib_format.h"

#include <algorithm>

#include "platform/status_codes.h"
#include "platform/typelib_text.h"

namespace quill_platform {
namespace msft {

namespace {

// Library gathers GUIDs, names, strings, types and imports in tables, then encode turns them into
// the bytes of a file. The add methods return the byte offset an entry will have within its
// segment, so records can refer to one another before the file's layout is known. This works only
// while the sizes counted on adding equal the bytes encode writes. encode builds the segments,
// works out their positions, fills the type entries with the positions of the function blocks, and
// joins it all in order.
constexpr uint32_t kMagic = 0x5446534D;  // "MSFT"
constexpr uint32_t kFormatVersion = 0x00010002;
// The locale the header's first locale field always holds.
constexpr uint32_t kHeaderLocale = 0x409;
constexpr uint32_t kFlagsBase = 0x40;  // beside the syskind
constexpr uint32_t kHasHelpFile = 0x10;
constexpr int32_t kGuidBuckets = 0x20;
constexpr int32_t kNameBuckets = 0x80;
constexpr int kSegmentCount = 15;
// The 21 words encode writes before the type offsets, 84 bytes. Positions are reckoned from this,
// so a field added to the header must change it too.
constexpr uint32_t kHeaderSize = 0x54;
// Four words for each segment: position, size and two fixed words.
constexpr uint32_t kDirectorySize = kSegmentCount * 16;
// A GUID's 16 bytes, then its reference and the next entry of its hash chain.
constexpr int32_t kGuidEntrySize = 24;
constexpr int32_t kTypeDescEntrySize = 8;
constexpr int32_t kImportEntrySize = 12;
// Marks a GUID as an imported file's. File entries start at multiples of four, which leaves the
// low two bits of the offset free for it.
constexpr int32_t kImportedFileReference = 2;
constexpr uint8_t kTypeNameFlags = 0x38;
constexpr uint32_t kTypeKindBits = 0x2100;  // beside the kind and the index
constexpr uint32_t kTypeEntryConstant = 3;  // the fifth word of every type entry
constexpr uint32_t kImportByGuid = 0x10000;
constexpr uint32_t kBaseType = 0x80000000;
constexpr uint16_t kPointsToBase = 0x4000;
constexpr uint16_t kPointsToEntry = 0x7FFF;
constexpr char kPad = 'W';
// A constant in the record's word: the flag, its VARTYPE, 26 bits of value.
constexpr uint32_t kPackedConstant = 0x80000000;
// The value takes bits 0 to 25 and the VARTYPE starts at bit 26, below the flag in the top bit.
constexpr int kPackedTypeShift = 26;
constexpr LONG kLargestPacked = 0x3FFFFFF;
// Five words, as typeBlock writes them for a variable.
constexpr uint32_t kVariableRecordSize = 20;

// A growing buffer that writes numbers byte by byte, low byte first, so the output does not depend
// on the machine's own byte order: put16(0x1234) appends 34 then 12.
class Bytes {
 public:
  std::string data;
  void put8(uint8_t v) { data.push_back((char)v); }
  void put16(uint16_t v) {
    put8((uint8_t)v);
    put8((uint8_t)(v >> 8));
  }
  void put32(uint32_t v) {
    put16((uint16_t)v);
    put16((uint16_t)(v >> 16));
  }
  void putSigned(int32_t v) { put32((uint32_t)v); }
  void put(const std::string& bytes) { data += bytes; }
  void putGuid(const GUID& g) {
    put32(g.Data1);
    put16(g.Data2);
    put16(g.Data3);
    for (unsigned char b : g.Data4) put8(b);
  }
  void padTo(size_t multiple) {
    while (data.size() % multiple != 0) put8((uint8_t)kPad);
  }
  int32_t size() const { return (int32_t)data.size(); }
};

// The bytes of a name or string entry, padded.
int32_t nameEntrySize(const std::string& bytes) { return (int32_t)((12 + bytes.size() + 3) / 4 * 4); }
// A two-byte length and the text, rounded up to four, but never under eight: an empty string would
// round to 4 and takes 8, seven characters take 12.
int32_t stringEntrySize(const std::string& bytes) {
  return std::max<int32_t>(8, (int32_t)((2 + bytes.size() + 3) / 4 * 4));
}

// The type a base type is stored as: the integers of the machine's size as
// their 32-bit kind, void as nothing.
uint16_t storedBase(VARTYPE vt) {
  // The mask drops modifier flags such as VT_BYREF, leaving the plain type.
  switch (vt & VT_TYPEMASK) {
    case VT_INT: return VT_I4;
    case VT_UINT: return VT_UI4;
    case VT_VOID: return VT_EMPTY;
    default: return (uint16_t)(vt & VT_TYPEMASK);
  }
}

// Folds the GUID to 16 bits by XOR of its eight words. For kStandardLibraryId the nonzero words
// are 0x0430, 0x0002, 0x00C0 and 0x4600, giving 0x42F2, which falls in bucket 0x12 of the 0x20.
uint16_t guidHash(const GUID& g) {
  uint16_t words[8] = {(uint16_t)g.Data1, (uint16_t)(g.Data1 >> 16), g.Data2, g.Data3};
  for (int i = 0; i < 4; ++i) words[4 + i] = (uint16_t)(g.Data4[2 * i] | (g.Data4[2 * i + 1] << 8));
  uint16_t hash = 0;
  for (uint16_t w : words) hash ^= w;
  return hash;
}

}  // namespace

// Appends without looking for an equal GUID and returns a byte offset: the third GUID gets 48.
int32_t Library::addGuid(const GUID& guid, int32_t reference) {
  guids_.push_back({guid, reference});
  return (int32_t)(guids_.size() - 1) * kGuidEntrySize;
}

// The offset must be one addGuid returned, as it is not checked. Replacing a GUID late does no
// harm to lookup, since the hash chains are built in encode.
void Library::setGuid(int32_t offset, const GUID& guid) { guids_[offset / kGuidEntrySize].guid = guid; }

const GUID& Library::guidAt(int32_t offset) const { return guids_[offset / kGuidEntrySize].guid; }

// A name is stored once, and adding it again returns the first offset. A three-letter name takes
// 12 + 3 bytes, padded to 16, so the name after it starts 16 further on.
int32_t Library::addName(const std::string& bytes) {
  int32_t known = findName(bytes);
  if (known != kNone) return known;
  names_.push_back({bytes, nameBytes_, kNone});
  nameBytes_ += nameEntrySize(bytes);
  return names_.back().offset;
}

// Ties a name to the type it names. The first type to claim the name keeps it; a later call for
// the same name changes nothing.
void Library::nameType(int32_t name, int32_t reference) {
  for (NameEntry& entry : names_)
    if (entry.offset == name && entry.type == kNone) entry.type = reference;
}

int32_t Library::addString(const std::string& bytes) {
  for (const StringEntry& string : strings_)
    if (string.bytes == bytes) return string.offset;
  strings_.push_back({bytes, stringBytes_});
  stringBytes_ += stringEntrySize(bytes);
  return strings_.back().offset;
}

// Compares exact bytes, so names that differ in letter case are separate entries.
int32_t Library::findName(const std::string& bytes) const {
  for (const NameEntry& name : names_)
    if (name.bytes == bytes) return name.offset;
  return kNone;
}

// Returns the reference by which types here name a type of another library, adding the type and
// its file when new. A type already imported is recognized by its GUID alone, and the other
// arguments are then ignored.
int32_t Library::importType(const GUID& library, LCID lcid, WORD major, WORD minor, const std::string& file,
                            const GUID& type, TYPEKIND kind, WORD slots) {
  for (size_t i = 0; i < importedTypes.size(); ++i)
    if (guidAt(importedTypes[i].guid) == type) return (int32_t)i * kImportEntrySize | kImportedReference;
  const ImportedFile* from = nullptr;
  for (const ImportedFile& known : importedFiles)
    if (guidAt(known.guid) == library && known.lcid == lcid && known.major == major && known.minor == minor)
      from = &known;
  if (from == nullptr) {
    ImportedFile added;
    // The new file's offset is the sum of the entries before it, each a 14-byte head and the name,
    // rounded up to four. An entry for stdole2.tlb, 11 characters, takes 28. encode must write the
    // same sizes.
    for (const ImportedFile& known : importedFiles) added.offset += (int32_t)((14 + known.name.size() + 3) / 4 * 4);
    added.guid = addGuid(library, added.offset | kImportedFileReference);
    added.lcid = lcid;
    added.major = major;
    added.minor = minor;
    added.name = file;
    importedFiles.push_back(added);
    // Taken after the push, because growing the vector can move its elements.
    from = &importedFiles.back();
  }
  int32_t reference = (int32_t)importedTypes.size() * kImportEntrySize | kImportedReference;
  ImportedType imported;
  imported.guid = addGuid(type, reference);
  imported.kind = kind;
  imported.file = from->offset;
  imported.slots = slots;
  importedTypes.push_back(imported);
  return reference;
}

// Tells whether a number is a well-formed reference to an existing type. An imported one must
// leave exactly the flag as remainder after whole import entries; a local one must be a whole
// multiple of the type entry size. Both must lie within their table.
bool Library::isReference(int32_t reference) const {
  if (reference < 0) return false;
  if ((reference & kImportedReference) != 0)
    return reference % kImportEntrySize == kImportedReference && (size_t)(reference / kImportEntrySize) < importedTypes.size();
  return reference % kTypeEntrySize == 0 && (size_t)(reference / kTypeEntrySize) < types.size();
}

// Follows pointers and safe arrays down to the innermost type, refusing a missing target.
// encodeType follows the same links without checking, so a type has to pass here first.
HRESULT Library::checkType(const TYPEDESC& type) {
  if (type.vt == VT_CARRAY || type.vt == VT_USERDEFINED) return E_NOTIMPL;
  if (type.vt != VT_PTR && type.vt != VT_SAFEARRAY) return S_OK;
  return type.lptdesc == nullptr ? E_INVALIDARG : checkType(*type.lptdesc);
}

// A base type becomes a word with the top bit set, the stored kind above and the original below:
// VT_INT gives 0x80030016. A pointer or safe array becomes the offset of an entry, its target
// encoded first, and equal entries are shared. nested grows by one per level even when an entry is
// reused, since typeBlock needs the depth to size the FUNCDESC.
int32_t Library::encodeType(const TYPEDESC& type, int* nested) {
  if (type.vt != VT_PTR && type.vt != VT_SAFEARRAY)
    return (int32_t)(kBaseType | (uint32_t)storedBase(type.vt) << 16 | type.vt);
  int32_t target = encodeType(*type.lptdesc, nested);
  ++*nested;
  // Sums up the target for the entry: a pointer to VT_INT gets 0x4003, stored kind 3 with the base
  // mark, while a pointer to a pointer gets 0x7FFF.
  uint16_t pointee = (target & (int32_t)kBaseType) != 0 ? (uint16_t)(kPointsToBase | ((uint32_t)target >> 16 & 0x7FFF))
                                                         : kPointsToEntry;
  TypeEntry entry = {(uint32_t)type.vt | (uint32_t)pointee << 16, target};
  for (size_t i = 0; i < typeEntries_.size(); ++i)
    if (typeEntries_[i].kind == entry.kind && typeEntries_[i].target == entry.target)
      return (int32_t)i * kTypeDescEntrySize;
  typeEntries_.push_back(entry);
  return (int32_t)(typeEntries_.size() - 1) * kTypeDescEntrySize;
}

// Small non-negative values go in the word itself: 5 becomes 0x8C000005. Negative ones and those
// above 0x3FFFFFF go to the custom data as type and value, 6 bytes padded to 8, and the offset is
// returned. The top bit tells the two forms apart.
int32_t Library::encodeConstant(LONG value) {
  if (value >= 0 && value <= kLargestPacked) return (int32_t)(kPackedConstant | (uint32_t)VT_I4 << kPackedTypeShift | (uint32_t)value);
  Bytes entry;
  entry.put16(VT_I4);
  entry.putSigned(value);
  entry.padTo(4);
  int32_t offset = (int32_t)customData_.size();
  customData_ += entry.data;
  return offset;
}

// The slots of a dispatch interface's base's virtual table (IDispatch's
// seven), which its own functions follow.
WORD Library::baseSlots(const Type& type) const {
  // Answers 0 for other kinds, for a type without a base and for a base defined in this library;
  // just the first implemented type counts.
  if (type.kind != TKIND_DISPATCH || type.implemented.empty()) return 0;
  int32_t reference = type.implemented[0];
  if ((reference & kImportedReference) == 0) return 0;
  return importedTypes[(size_t)(reference / kImportEntrySize)].slots;
}

// A type's functions and variables: the size of the records, the
// records, then the member identifiers, the names' offsets and the
// records' offsets, the functions' before the variables' in each.
std::string Library::typeBlock(const Type& type) const {
  if (type.functions.empty() && type.variables.empty()) return std::string();
  const int32_t pointer = syskind == SYS_WIN64 ? 8 : 4;
  const WORD slots = baseSlots(type);
  Bytes records;
  std::vector<int32_t> offsets;
  for (size_t i = 0; i < type.functions.size(); ++i) {
    const Function& f = type.functions[i];
    // The optional words are read by position, so a help string brings the context word with it
    // even when the context is 0.
    int optional = f.help != kNone ? 2 : f.helpContext != 0 ? 1 : 0;
    // Six fixed words, the optional ones and three words per parameter: two parameters and a help
    // string give 24 + 8 + 24 = 56.
    uint32_t size = 24 + 4 * optional + 12 * (uint32_t)f.parameters.size();
    // How much a loader needs for the FUNCDESC, in this machine's layout.
    size_t described = sizeof(FUNCDESC) + f.parameters.size() * sizeof(ELEMDESC) + f.nestedTypes * sizeof(TYPEDESC);
    offsets.push_back(records.size());
    records.put32(size | (uint32_t)i << 16);
    records.putSigned(f.result);
    records.put32(f.flags);
    // The function's byte offset in the virtual table, past the inherited slots: the third
    // function after seven slots, with 8-byte pointers, is at (7 + 2) * 8 = 72.
    records.put16((uint16_t)((slots + i) * pointer));
    records.put16((uint16_t)described);
    records.put32((uint32_t)f.kind | (uint32_t)f.invoke << 3 | (uint32_t)f.callconv << 8);
    records.put16((uint16_t)f.parameters.size());
    records.put16((uint16_t)f.optional);
    if (optional >= 1) records.put32(f.helpContext);
    if (optional >= 2) records.putSigned(f.help);
    for (const Parameter& p : f.parameters) {
      records.putSigned(p.type);
      records.putSigned(p.name);
      records.put32(p.flags);
    }
  }
  for (size_t i = 0; i < type.variables.size(); ++i) {
    const Variable& v = type.variables[i];
    offsets.push_back(records.size());
    // Variables are numbered from 0 again, apart from the functions.
    records.put32(kVariableRecordSize | (uint32_t)i << 16);
    records.putSigned(v.type);
    records.put32(v.flags);
    records.put16((uint16_t)VAR_CONST);
    records.put16((uint16_t)(sizeof(VARDESC) + sizeof(VARIANT)));
    records.putSigned(v.value);
  }
  Bytes block;
  // Counts the records alone, not the arrays after them, so it tells a reader where those arrays
  // begin.
  block.putSigned(records.size());
  block.put(records.data);
  for (const Function& f : type.functions) block.putSigned(f.id);
  for (const Variable& v : type.variables) block.putSigned(v.id);
  for (const Function& f : type.functions) block.putSigned(f.name);
  for (const Variable& v : type.variables) block.putSigned(v.name);
  for (int32_t offset : offsets) block.putSigned(offset);
  return block.data;
}

std::string Library::encode() const {
  const int32_t pointer = syskind == SYS_WIN64 ? 8 : 4;
  // Stays kNone when IDispatch was not imported; the header and the dispatchable test below both
  // use it.
  int32_t dispatchReference = kNone;
  for (size_t i = 0; i < importedTypes.size(); ++i)
    if (guidAt(importedTypes[i].guid) == IID_IDispatch)
      dispatchReference = (int32_t)i * kImportEntrySize | kImportedReference;

  // The segments in file order, then their places in the directory.
  enum Segment { kTypes, kGuidHash, kGuids, kReferences, kImports, kFiles, kNameHash, kNames, kStrings, kTypeDescs,
                 kArrayDescs, kCustomData, kUsed };
  Bytes segment[kUsed];

  std::vector<int32_t> heads(kGuidBuckets, kNone);
  for (size_t i = 0; i < guids_.size(); ++i) {
    // Each entry stores the bucket's previous head and then becomes the head, so a chain runs from
    // the newest entry to the oldest and ends at kNone.
    int32_t& head = heads[guidHash(guids_[i].guid) % kGuidBuckets];
    segment[kGuids].putGuid(guids_[i].guid);
    segment[kGuids].putSigned(guids_[i].reference);
    segment[kGuids].putSigned(head);
    head = (int32_t)i * kGuidEntrySize;
  }
  for (int32_t head : heads) segment[kGuidHash].putSigned(head);

  // Each class's entries are chained, in the order the class lists them.
  std::vector<int32_t> following(classInterfaces.size(), kNone);
  // A class's implemented list holds offsets into the class interface table, not type references.
  // Writing k + 1 < size keeps an empty list from wrapping below zero.
  for (const Type& type : types)
    for (size_t k = 0; type.kind == TKIND_COCLASS && k + 1 < type.implemented.size(); ++k)
      following[(size_t)(type.implemented[k] / kClassInterfaceEntrySize)] = type.implemented[k + 1];
  for (size_t i = 0; i < classInterfaces.size(); ++i) {
    segment[kReferences].putSigned(classInterfaces[i].reference);
    segment[kReferences].putSigned(classInterfaces[i].flags);
    segment[kReferences].putSigned(kNone);  // no custom data
    segment[kReferences].putSigned(following[i]);
  }

  for (const ImportedType& imported : importedTypes) {
    segment[kImports].put32(kImportByGuid | (uint32_t)imported.kind << 24);
    segment[kImports].putSigned(imported.file);
    segment[kImports].putSigned(imported.guid);
  }
  for (const ImportedFile& file : importedFiles) {
    segment[kFiles].putSigned(file.guid);
    segment[kFiles].put32(file.lcid);
    segment[kFiles].put32(file.major | (uint32_t)file.minor << 16);
    // The length sits above the low two bits, with the lowest set: 11 characters give 45.
    segment[kFiles].put16((uint16_t)(file.name.size() << 2 | 1));
    segment[kFiles].put(file.name);
    segment[kFiles].padTo(4);
  }

  heads.assign(kNameBuckets, kNone);
  for (const NameEntry& name : names_) {
    // The full hash is kept in the entry, while its remainder by the bucket count picks the chain.
    USHORT hash = westernNameHash(name.bytes);
    int32_t& head = heads[hash % kNameBuckets];
    segment[kNames].putSigned(name.type);
    segment[kNames].putSigned(head);
    segment[kNames].put8((uint8_t)name.bytes.size());
    segment[kNames].put8(name.type != kNone ? kTypeNameFlags : 0);
    segment[kNames].put16(hash);
    segment[kNames].put(name.bytes);
    segment[kNames].padTo(4);
    // The chain uses the offset counted in addName, so the 12 bytes of head and the padding
    // written here must agree with nameEntrySize.
    head = name.offset;
  }
  for (int32_t head : heads) segment[kNameHash].putSigned(head);

  for (const StringEntry& string : strings_) {
    segment[kStrings].put16((uint16_t)string.bytes.size());
    segment[kStrings].put(string.bytes);
    // Padding to four would not do here, as short strings must still fill the eight-byte minimum
    // that addString counted.
    while (segment[kStrings].size() < string.offset + stringEntrySize(string.bytes))
      segment[kStrings].put8((uint8_t)kPad);
  }
  for (const TypeEntry& entry : typeEntries_) {
    segment[kTypeDescs].put32(entry.kind);
    segment[kTypeDescs].putSigned(entry.target);
  }
  segment[kCustomData].put(customData_);

  // Where everything goes: the type entries need the functions' places.
  int32_t position = (int32_t)(kHeaderSize + 4 * types.size() + kDirectorySize);
  int32_t start[kUsed];
  // Reserves the entries' room before they can be written: they hold the function blocks'
  // positions, which depend on the size of every segment, this one included.
  segment[kTypes].data.resize(types.size() * kTypeEntrySize);
  for (int s = 0; s < kUsed; ++s) {
    // An empty segment takes no room and is listed as kNone. After the loop, position is where the
    // first function block goes.
    start[s] = segment[s].size() > 0 ? position : kNone;
    position += segment[s].size();
  }
  std::vector<std::string> blocks;
  Bytes typeTable;
  for (size_t i = 0; i < types.size(); ++i) {
    const Type& type = types[i];
    blocks.push_back(typeBlock(type));
    // Set when the type implements IDispatch or a dispatch interface of this library; a class is
    // judged through the interfaces it lists.
    bool dispatchable = false;
    for (int32_t implemented : type.implemented) {
      int32_t reference = type.kind == TKIND_COCLASS
                              ? classInterfaces[(size_t)(implemented / kClassInterfaceEntrySize)].reference
                              : implemented;
      dispatchable = dispatchable || reference == dispatchReference ||
                     ((reference & kImportedReference) == 0 &&
                      types[(size_t)(reference / kTypeEntrySize)].kind == TKIND_DISPATCH);
    }
    WORD slots = baseSlots(type);
    // The table's size in bytes, inherited slots included: seven and three functions at 8 bytes
    // make 80. It shares a word with the implemented count below.
    uint32_t table = type.kind == TKIND_DISPATCH && !type.implemented.empty()
                         ? (uint32_t)((slots + type.functions.size()) * pointer)
                         : 0;
    // The entry written from here on is 25 words, 100 bytes, which kTypeEntrySize must equal for
    // the reserved room and the references to hold.
    typeTable.put32((uint32_t)type.kind | kTypeKindBits | (uint32_t)i << 16);
    typeTable.putSigned(position);
    typeTable.put32(0);
    typeTable.put32(0);
    typeTable.put32(kTypeEntryConstant);
    typeTable.put32(0);
    typeTable.put32((uint32_t)type.functions.size() | (uint32_t)type.variables.size() << 16);
    for (int k = 0; k < 4; ++k) typeTable.put32(0);
    typeTable.putSigned(type.guid);
    typeTable.put32(type.flags | (dispatchable ? TYPEFLAG_FDISPATCHABLE : 0));
    typeTable.putSigned(type.name);
    typeTable.put32(type.major | (uint32_t)type.minor << 16);
    typeTable.putSigned(type.help);
    typeTable.put32(0);  // help string context
    typeTable.put32(type.helpContext);
    typeTable.putSigned(kNone);  // no custom data
    typeTable.put32((uint32_t)type.implemented.size() | table << 16);
    typeTable.put32(type.kind == TKIND_ENUM ? (uint32_t)sizeof(LONG) : (uint32_t)pointer);  // the instance: one pointer
    // For a class this is the head of its chain in the references segment; for other kinds it is a
    // type reference.
    typeTable.putSigned(type.implemented.empty() ? kNone : type.implemented[0]);
    typeTable.put32((uint32_t)i);
    typeTable.put32(0);
    typeTable.putSigned(kNone);
    // Moves past this type's block, which may be empty. The blocks must be written in this same
    // order at the end.
    position += (int32_t)blocks.back().size();
  }
  segment[kTypes] = typeTable;

  Bytes file;
  file.put32(kMagic);
  file.put32(kFormatVersion);
  file.putSigned(guid);
  file.put32(kHeaderLocale);
  file.put32(lcid);
  file.put32((uint32_t)syskind | kFlagsBase | (helpFile != kNone ? kHasHelpFile : 0));
  file.put32(major | (uint32_t)minor << 16);
  file.put32(flags);
  file.put32((uint32_t)types.size());
  file.putSigned(help);
  file.put32(0);  // help string context
  file.put32(helpContext);
  file.put32((uint32_t)names_.size());
  // The characters of the names alone, without heads or padding.
  int32_t characters = 0;
  for (const NameEntry& name : names_) characters += (int32_t)name.bytes.size();
  file.putSigned(characters);
  file.putSigned(name);
  file.putSigned(helpFile);
  file.putSigned(kNone);  // no custom data
  file.putSigned(kGuidBuckets);
  file.putSigned(kNameBuckets);
  file.putSigned(dispatchReference);
  file.put32((uint32_t)importedTypes.size());
  // These offsets count from the start of the type entries, not of the file.
  for (size_t i = 0; i < types.size(); ++i) file.put32((uint32_t)i * kTypeEntrySize);
  // The directory lists the segments in another order than the file's.
  const Segment directory[] = {kTypes,   kImports, kFiles,     kReferences, kGuidHash,  kGuids, kNameHash,
                               kNames,   kStrings, kTypeDescs, kArrayDescs, kCustomData};
  for (int d = 0; d < kSegmentCount; ++d) {
    // Twelve of the fifteen places have a segment here. The test also keeps the index inside the
    // directory array, and the other places are written as absent with size 0.
    bool used = d < kUsed;
    file.putSigned(used ? start[directory[d]] : kNone);
    file.putSigned(used ? segment[directory[d]].size() : 0);
    file.putSigned(kNone);
    file.put32(0xF);
  }
  // Follows the Segment order in which the starts were reckoned; another order would make the
  // directory's positions wrong.
  for (int s = 0; s < kUsed; ++s) file.put(segment[s].data);
  for (const std::string& block : blocks) file.put(block);
  return file.data;
}

}  // namespace msft
}  // namespace quill_platform
