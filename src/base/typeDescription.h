// What a server says about itself, in plain C++: its dispatch interface's
// members, its events, its class and the library that holds them. R code
// fills one in when a server is made; the type information objects
// (typeInfo.h) and the script-host harness read it without R.
#ifndef QUILL_TYPEDESCRIPTION_H
#define QUILL_TYPEDESCRIPTION_H

#include <string>
#include <vector>

#include "base/oleTextType.h"
#include "platform/platform.h"

struct ParameterDescription {
  OleText name;  // empty for a property put's new value
  VARTYPE type = VT_VARIANT;
  bool optional = false;
};

struct MemberDescription {
  OleText name;
  MEMBERID id = MEMBERID_NIL;
  INVOKEKIND kind = INVOKE_FUNC;
  // A vararg member's last parameter takes the rest of the arguments, as a
  // SAFEARRAY of VARIANTs.
  std::vector<ParameterDescription> parameters;
  bool vararg = false;
  VARTYPE result = VT_VARIANT;
  OleText help;
  WORD flags = 0;  // FUNCFLAG_*
};

struct TypeDescription {
  OleText name;     // the dispatch interface's name, as TypeName() shows it
  OleText help;
  GUID interfaceId = GUID_NULL;
  OleText className;  // the coclass that names the interface its default
  GUID classId = GUID_NULL;
  OleText libraryName;
  OleText libraryHelp;
  GUID libraryId = GUID_NULL;
  std::vector<MemberDescription> members;
  // The events, when the server fires any: a dispatch interface the class
  // names as its default source, whose methods are the events.
  OleText eventsName;
  GUID eventsId = GUID_NULL;
  std::vector<MemberDescription> events;

  bool hasEvents() const { return !IsEqualGUID(eventsId, GUID_NULL); }
};

#endif
