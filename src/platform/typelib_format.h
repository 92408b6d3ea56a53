// The binary type library format ("MSFT") that LoadTypeLibEx reads, as the
// writer fills it: tables every type shares, whose entries keep the order
// they were made in (so an offset into one is final once made), the types
// with their functions, and the whole encoded as a file's bytes. Not part
// of the platform's interface.
#ifndef QUILL_PLATFORM_TYPELIB_FORMAT_H
#define QUILL_PLATFORM_TYPELIB_FORMAT_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/interfaces.h"

namespace quill_platform {
namespace msft {

// "None" in every offset and reference field.
constexpr int32_t kNone = -1;
// A type's reference (its HREFTYPE) is its entry's offset in the type table.
constexpr int32_t kTypeEntrySize = 0x64;
// An imported type's reference is its import entry's offset with this bit.
constexpr int32_t kImportedReference = 1;
// A class's interfaces are entries of the reference table, this long.
constexpr int32_t kClassInterfaceEntrySize = 16;
// What the GUID of the library itself identifies.
constexpr int32_t kLibraryReference = -2;

struct Parameter {
  int32_t type = kNone;  // an encoded type (see Library::encodeType)
  int32_t name = kNone;
  USHORT flags = 0;
};

struct Function {
  MEMBERID id = MEMBERID_NIL;
  INVOKEKIND invoke = INVOKE_FUNC;
  FUNCKIND kind = FUNC_DISPATCH;
  CALLCONV callconv = CC_STDCALL;
  SHORT optional = 0;
  WORD flags = 0;
  int32_t result = kNone;
  std::vector<Parameter> parameters;
  int nestedTypes = 0;  // TYPEDESCs the result's and parameters' types point to
  int32_t name = kNone;
  DWORD helpContext = 0;
  int32_t help = kNone;
};

// A constant of an enumeration: a VT_I4 value.
struct Variable {
  MEMBERID id = MEMBERID_NIL;
  int32_t type = kNone;  // an encoded type
  WORD flags = 0;        // VARFLAG_*
  int32_t value = kNone;  // an encoded value (see Library::encodeConstant)
  int32_t name = kNone;
};

struct Type {
  TYPEKIND kind = TKIND_DISPATCH;
  int32_t name = kNone;
  int32_t guid = kNone;
  WORD flags = 0;
  WORD major = 0;
  WORD minor = 0;
  int32_t help = kNone;
  DWORD helpContext = 0;
  std::vector<Function> functions;
  std::vector<Variable> variables;  // an enumeration's constants
  // A dispatch interface's base, by reference; a class's interfaces, by the
  // offsets of their entries in the reference table.
  std::vector<int32_t> implemented;
};

struct ImportedType {
  int32_t guid = kNone;
  TYPEKIND kind = TKIND_INTERFACE;
  int32_t file = kNone;
  WORD slots = 0;  // of its virtual table
};

struct ImportedFile {
  int32_t guid = kNone;
  LCID lcid = LOCALE_NEUTRAL;
  WORD major = 0;
  WORD minor = 0;
  std::string name;
  int32_t offset = 0;
};

// A class's interface: its reference and IMPLTYPEFLAGS.
struct ClassInterface {
  int32_t reference = kNone;
  INT flags = 0;
};

struct Library {
  SYSKIND syskind = SYS_WIN64;
  LCID lcid = LOCALE_NEUTRAL;
  int32_t guid = kNone;
  int32_t name = kNone;
  WORD major = 0;
  WORD minor = 0;
  UINT flags = 0;
  int32_t help = kNone;
  DWORD helpContext = 0;
  int32_t helpFile = kNone;
  std::vector<Type> types;
  std::vector<ImportedType> importedTypes;
  std::vector<ImportedFile> importedFiles;
  std::vector<ClassInterface> classInterfaces;  // the reference table, 16 bytes an entry

  // Entries of the shared tables, each returning its offset. A GUID's
  // reference names what it identifies: the library (kLibraryReference),
  // a type or an imported type by its reference, an imported file by its
  // offset with bit 2. Equal names and equal strings share one entry.
  int32_t addGuid(const GUID& guid, int32_t reference);
  void setGuid(int32_t offset, const GUID& guid);
  const GUID& guidAt(int32_t offset) const;
  int32_t addName(const std::string& bytes);
  int32_t findName(const std::string& bytes) const;  // kNone when there is none
  void nameType(int32_t name, int32_t reference);  // marks a name as a type's
  int32_t addString(const std::string& bytes);

  // The reference of a type of another library (given by its GUID, locale,
  // version and file name), recorded once.
  int32_t importType(const GUID& library, LCID lcid, WORD major, WORD minor, const std::string& file,
                     const GUID& type, TYPEKIND kind, WORD slots);

  // Whether a reference names a type of this library or one it imports.
  bool isReference(int32_t reference) const;

  // Whether encodeType takes a TYPEDESC: S_OK, or its failure.
  static HRESULT checkType(const TYPEDESC& type);
  // A TYPEDESC as the format holds it: a base type in the word itself, a
  // pointer or array as an entry of the type table; *nested counts the
  // entries it points through. Only for a TYPEDESC checkType takes.
  int32_t encodeType(const TYPEDESC& type, int* nested);
  // A VT_I4 constant as a variable's record holds it: a small one in the
  // word itself, any other as an entry of the custom data table.
  int32_t encodeConstant(LONG value);

  // What LoadTypeLibEx reads.
  std::string encode() const;

 private:
  struct GuidEntry {
    GUID guid;
    int32_t reference;
  };
  struct NameEntry {
    std::string bytes;
    int32_t offset;
    int32_t type;  // the reference of the type it names, or kNone
  };
  struct StringEntry {
    std::string bytes;
    int32_t offset;
  };
  struct TypeEntry {
    uint32_t kind;
    int32_t target;
  };
  std::vector<GuidEntry> guids_;
  std::vector<NameEntry> names_;
  int32_t nameBytes_ = 0;
  std::vector<StringEntry> strings_;
  int32_t stringBytes_ = 0;
  std::vector<TypeEntry> typeEntries_;
  std::string customData_;

  std::string typeBlock(const Type& type) const;
  WORD baseSlots(const Type& type) const;
};

}  // namespace msft
}  // namespace quill_platform

#endif
