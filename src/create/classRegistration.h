// Registering served classes and live objects with the platform, from the
// thread's apartment. Needs no R.
#ifndef QUILL_CLASSREGISTRATION_H
#define QUILL_CLASSREGISTRATION_H

#include "platform/platform.h"

// Enters the calling thread's single-threaded apartment, once for each
// thread (the library's thread is R's): S_OK when the
// thread is in one, also one entered before by someone else (S_FALSE);
// RPC_E_CHANGED_MODE when someone put the thread in the multithreaded
// apartment, where calls from other processes would arrive on other threads;
// another failure when COM cannot start.
HRESULT enterApartment();

// Registers classObject as clsid's multiple-use local server, which also
// serves its own process; in a process COM started, suspended until
// resumeClasses(), so that clients come only once every class is in. Needs
// the single-threaded apartment: another answers RPC_E_CHANGED_MODE.
HRESULT registerClass(REFCLSID clsid, IUnknown* classObject, DWORD* cookie);
HRESULT resumeClasses();
HRESULT revokeClass(DWORD cookie);

// Puts object in the running object table under clsid, strongly: the table
// holds a count on it until revoked. Needs the single-threaded apartment.
HRESULT publishActiveObject(IUnknown* object, REFCLSID clsid, DWORD* cookie);
HRESULT revokeActiveObject(DWORD cookie);

#endif
