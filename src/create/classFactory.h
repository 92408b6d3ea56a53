// The class object of a server class registered from R: each creation
// calls the class's R factory.
#ifndef QUILL_CLASSFACTORY_H
#define QUILL_CLASSFACTORY_H

#include <string>

#include "base/RUtils.h"

class RCOMClassFactory final : public IClassFactory {
 public:
  // Keeps factory (an R function of no arguments) preserved while it lives;
  // progid names the class in error information.
  RCOMClassFactory(SEXP factory, const char* progid);

  STDMETHOD(QueryInterface)(REFIID iid, void** ppv);
  STDMETHOD_(ULONG, AddRef)();
  STDMETHOD_(ULONG, Release)();
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** ppv);
  STDMETHOD(LockServer)(BOOL lock);

  LONG lockCount() const { return m_locks; }

 private:
  ~RCOMClassFactory();

  LONG m_cRef;
  LONG m_locks;
  SEXP m_factory;
  std::string m_progid;
};

#endif
