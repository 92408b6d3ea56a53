// What the library publishes so that clients can create and find R servers
// by name, and what its own client needs to create them.
#ifndef QUILL_SERVERREGISTRY_H
#define QUILL_SERVERREGISTRY_H

#include <string>

#include "base/RUtils.h"

// Wide text as the platform's functions take it.
typedef std::basic_string<OLECHAR> OleString;

// Enters the thread's single-threaded apartment once, where COM needs one
// (Windows); nothing elsewhere.
void ensureApartment();

// Writes text as the default value of HKCU\Software\Classes\path, and
// deletes such a key with everything under it.
LSTATUS writeClassesDefault(const OleString& path, const char* text);
LSTATUS deleteClassesTree(const OleString& path);

// The UTF-16 form of an ASCII ProgID or braced CLSID text given from R;
// raises an R error for anything else (a backslash would reach other keys).
OleString classNameFromR(SEXP text, const char* what);

#endif
