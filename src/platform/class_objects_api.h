// Creating objects by class: the thread's apartment, text forms of class
// identifiers and ProgIDs, the process's class object table, the running
// object table, the server process's reference count, and the interfaces
// of class objects and of objects that count their external connections.
#ifndef QUILL_PLATFORM_CLASS_OBJECTS_API_H
#define QUILL_PLATFORM_CLASS_OBJECTS_API_H

#include "platform/interfaces.h"
#include "platform/status_codes.h"

// The order of the rows becomes the order of the virtual methods, which compiled clients rely on:
// never reorder them or insert one. A non-null pUnkOuter asks for aggregation; a class that does
// not support it answers CLASS_E_NOAGGREGATION.
#define QUILL_ICLASSFACTORY_METHODS(X)                                                \
  X(HRESULT, CreateInstance, (IUnknown * pUnkOuter, REFIID riid, void** ppvObject))   \
  X(HRESULT, LockServer, (BOOL fLock))

// The object that makes instances of one class. Its own methods follow the three inherited from
// IUnknown in the virtual table. LockServer(TRUE) keeps the server alive without any instance and
// must be balanced by LockServer(FALSE).
struct IClassFactory : public IUnknown {
  QUILL_ICLASSFACTORY_METHODS(QUILL_PURE_METHOD)
};
typedef IClassFactory* LPCLASSFACTORY;
// Only declared here; a program that uses it must link exactly one definition.
EXTERN_C const IID IID_IClassFactory;

// extconn takes the EXTCONN_ bits defined below. Both methods return a connection count meant for
// diagnostics. fLastReleaseCloses tells the object whether losing its last strong connection
// should close it.
#define QUILL_IEXTERNALCONNECTION_METHODS(X)                          \
  X(DWORD, AddConnection, (DWORD extconn, DWORD reserved))            \
  X(DWORD, ReleaseConnection, (DWORD extconn, DWORD reserved, BOOL fLastReleaseCloses))

// Implemented by objects that need to know when clients outside their apartment connect and
// disconnect, which plain AddRef and Release calls do not reveal.
struct IExternalConnection : public IUnknown {
  QUILL_IEXTERNALCONNECTION_METHODS(QUILL_PURE_METHOD)
};
typedef IExternalConnection* LPEXTERNALCONNECTION;
EXTERN_C const IID IID_IExternalConnection;

// COINIT_MULTITHREADED and REGCLS_SINGLEUSE are 0, so no bit test can find them: CoInitializeEx
// masks its argument with COINIT_APARTMENTTHREADED and takes 0 as multithreaded. Other COINIT_
// bits do not affect the model, so 0x6 gives 0x2, apartment-threaded. The CLSCTX_ groups are
// unions of single bits: CLSCTX_SERVER is 0x1 | 0x4 | 0x10 = 0x15, and CLSCTX_ALL adds the handler
// bit 0x2 to make 0x17. REGCLS_SUSPENDED is combined with a use mode and holds a class back until
// CoResumeClassObjects.
#define QUILL_CLASS_OBJECT_CONSTANTS(X)         \
  X(DWORD, COINIT_MULTITHREADED, 0x0)           \
  X(DWORD, COINIT_APARTMENTTHREADED, 0x2)       \
  X(DWORD, COINIT_DISABLE_OLE1DDE, 0x4)         \
  X(DWORD, COINIT_SPEED_OVER_MEMORY, 0x8)       \
  X(DWORD, CLSCTX_INPROC_SERVER, 0x1)           \
  X(DWORD, CLSCTX_INPROC_HANDLER, 0x2)          \
  X(DWORD, CLSCTX_LOCAL_SERVER, 0x4)            \
  X(DWORD, CLSCTX_REMOTE_SERVER, 0x10)          \
  X(DWORD, CLSCTX_INPROC, 0x3)                  \
  X(DWORD, CLSCTX_SERVER, 0x15)                 \
  X(DWORD, CLSCTX_ALL, 0x17)                    \
  X(DWORD, REGCLS_SINGLEUSE, 0)                 \
  X(DWORD, REGCLS_MULTIPLEUSE, 1)               \
  X(DWORD, REGCLS_MULTI_SEPARATE, 2)            \
  X(DWORD, REGCLS_SUSPENDED, 4)                 \
  X(DWORD, ACTIVEOBJECT_STRONG, 0)              \
  X(DWORD, ACTIVEOBJECT_WEAK, 1)                \
  X(DWORD, EXTCONN_STRONG, 0x1)                 \
  X(DWORD, EXTCONN_WEAK, 0x2)                   \
  X(DWORD, EXTCONN_CALLABLE, 0x4)
// Expands to constexpr DWORDs, which have internal linkage, so several source files can include
// this header without duplicate definitions.
QUILL_CLASS_OBJECT_CONSTANTS(QUILL_DEFINE_CONSTANT)

#define QUILL_CLASS_OBJECT_HRESULTS(X)        \
  X(CLASS_E_NOAGGREGATION, 0x80040110)        \
  X(CLASS_E_CLASSNOTAVAILABLE, 0x80040111)    \
  X(REGDB_E_READREGDB, 0x80040150)            \
  X(REGDB_E_WRITEREGDB, 0x80040151)           \
  X(REGDB_E_CLASSNOTREG, 0x80040154)          \
  X(MK_E_UNAVAILABLE, 0x800401E3)             \
  X(MK_S_MONIKERALREADYREGISTERED, 0x000401E7) \
  X(CO_E_NOTINITIALIZED, 0x800401F0)          \
  X(CO_E_CLASSSTRING, 0x800401F3)             \
  X(CO_E_OBJNOTREG, 0x800401FB)               \
  X(RPC_E_CHANGED_MODE, 0x80010106)
#define QUILL_DEFINE_CLASS_HRESULT(name, value) constexpr HRESULT name = (HRESULT)value##u;
QUILL_CLASS_OBJECT_HRESULTS(QUILL_DEFINE_CLASS_HRESULT)
#undef QUILL_DEFINE_CLASS_HRESULT

#define QUILL_CLASS_OBJECT_FUNCTIONS(X)                                                     \
  X(HRESULT, CoInitializeEx, (LPVOID pvReserved, DWORD dwCoInit))                           \
  X(void, CoUninitialize, ())                                                               \
  X(HRESULT, CLSIDFromString, (LPCOLESTR lpsz, LPCLSID pclsid))                             \
  X(HRESULT, CLSIDFromProgID, (LPCOLESTR lpszProgID, LPCLSID lpclsid))                      \
  X(HRESULT, ProgIDFromCLSID, (REFCLSID clsid, LPOLESTR * lplpszProgID))                    \
  X(HRESULT, CoRegisterClassObject,                                                         \
    (REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags, LPDWORD lpdwRegister)) \
  X(HRESULT, CoRevokeClassObject, (DWORD dwRegister))                                       \
  X(HRESULT, CoSuspendClassObjects, ())                                                     \
  X(HRESULT, CoResumeClassObjects, ())                                                      \
  X(ULONG, CoAddRefServerProcess, ())                                                       \
  X(ULONG, CoReleaseServerProcess, ())                                                      \
  X(HRESULT, CoLockObjectExternal, (LPUNKNOWN pUnk, BOOL fLock, BOOL fLastUnlockReleases))  \
  X(HRESULT, CoGetClassObject,                                                              \
    (REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID * ppv))                                                                            \
  X(HRESULT, CoCreateInstance,                                                              \
    (REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID * ppv))  \
  X(HRESULT, RegisterActiveObject,                                                          \
    (IUnknown * punk, REFCLSID rclsid, DWORD dwFlags, DWORD * pdwRegister))                 \
  X(HRESULT, RevokeActiveObject, (DWORD dwRegister, void* pvReserved))                      \
  X(HRESULT, GetActiveObject, (REFCLSID rclsid, void* pvReserved, IUnknown** ppunk))
QUILL_CLASS_OBJECT_FUNCTIONS(QUILL_DECLARE_FUNCTION)

#endif
