// The class object of a served class: the platform's IClassFactory over a
// maker of new objects, R's factory or any other. Needs no R.
#ifndef QUILL_CLASSOBJECT_H
#define QUILL_CLASSOBJECT_H

#include <memory>

#include "platform/com_object.h"

// What a class object asks for at each creation.
class InstanceMaker {
 public:
  virtual ~InstanceMaker() = default;
  // Stores in *ppv the interface iid of a new object, or answers why not.
  virtual HRESULT makeInstance(REFIID iid, void** ppv) = 0;
};

class ClassObject final : public ComObject<IClassFactory> {
 public:
  explicit ClassObject(std::unique_ptr<InstanceMaker> maker) : m_maker(std::move(maker)) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override;
  // Each lock holds a server-process reference until unlocked.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

  LONG lockCount() const { return m_locks; }

 private:
  // Locks a client never gave back go with the class object.
  ~ClassObject() override;

  LONG m_locks = 0;
  std::unique_ptr<InstanceMaker> m_maker;
};

#endif
