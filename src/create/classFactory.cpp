#include "create/classFactory.h"

#include <string>

#include "base/preserved.h"  // for PreservedValue
#include "base/transientMemory.h"  // for RTransientMemory
#include "client/client.h"
#include "log/errorLog.h"
#include "server/comBoundary.h"

namespace {

class RInstanceMaker final : public InstanceMaker {
 public:
  RInstanceMaker(SEXP factory, const char* progid) : m_factory(factory), m_progid(progid) {}

  HRESULT makeInstance(REFIID iid, void** ppv) override {
    RTransientMemory transient;
    std::string message;
    HRESULT answer = E_FAIL;
    // The client's count comes from the query; whatever counts the
    // factory's result owns stay with that R value.
    bool finished = runTrapped(
        [&] {
          SEXP call = PROTECT(Rf_lang1(m_factory));
          SEXP made = PROTECT(Rf_eval(call, R_GlobalEnv));
          answer = interfaceOf(made)->QueryInterface(iid, ppv);
          // A foreign server's success without an interface is none to hand on.
          if (SUCCEEDED(answer) && *ppv == nullptr) answer = E_POINTER;
          UNPROTECT(2);
        },
        &message, nullptr, IsolatedWarnings::logged);
    if (finished) return answer;
    traceFailure("Creating %s failed: %s\n", m_progid.c_str(), message.c_str());
    publishErrorInfo(m_progid.c_str(), message.c_str());
    return E_FAIL;
  }

 private:
  PreservedValue m_factory;
  std::string m_progid;
};

}  // namespace

ClassObject* newRClassObject(SEXP factory, const char* progid) {
  return new ClassObject(std::unique_ptr<InstanceMaker>(new RInstanceMaker(factory, progid)));
}
