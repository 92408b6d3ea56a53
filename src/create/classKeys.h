// The registry keys through which clients find a served class by its
// ProgID, and start its server when none runs. Needs no R.
#ifndef QUILL_CLASSKEYS_H
#define QUILL_CLASSKEYS_H

#include <utility>

#include "base/oleTextType.h"

// The keys of one class.
struct ClassKeys {
  OleText progid;
  OleText clsid;        // braced text
  OleText description;  // the default value of both main keys
  OleText localServer;  // the command line that starts its server; empty: none
};

// Where the classes' keys go: a root key and the path below it.
struct ClassesRoot {
  HKEY root;
  const OLECHAR* path;  // ends in a backslash, or is empty
};

// The current user's classes, HKEY_CURRENT_USER\Software\Classes: all that
// registerServer() writes, and nothing machine-wide.
extern const ClassesRoot kUserClasses;

// Writes <ProgID> and <ProgID>\CLSID, CLSID\<clsid> and CLSID\<clsid>\ProgID,
// and CLSID\<clsid>\LocalServer32 when there is a command line (else deletes
// one an earlier registration left). The first failing status, else
// ERROR_SUCCESS.
LSTATUS writeClassKeys(const ClassKeys& keys, const ClassesRoot& where = kUserClasses);

// Deletes <ProgID> and CLSID\<clsid> with all below them; the two statuses.
std::pair<LSTATUS, LSTATUS> deleteClassKeys(const OleText& progid, const OleText& clsid,
                                            const ClassesRoot& where = kUserClasses);

// Writes text as the default string of the key at `path` below the classes,
// creating the key; deletes such a key with everything below it.
LSTATUS writeClassesValue(const OleText& path, const OleText& text, const ClassesRoot& where = kUserClasses);
LSTATUS deleteClassesTree(const OleText& path, const ClassesRoot& where = kUserClasses);

// The default string of the key at `path` below the classes; false when the
// key or its string is missing.
bool readClassesValue(const OleText& path, OleText* value, const ClassesRoot& where = kUserClasses);

#endif
