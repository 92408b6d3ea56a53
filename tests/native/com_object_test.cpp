// The counted base of the small COM objects: what QueryInterface answers
// from an interface list, when an object goes, and whose counts a part uses.
#include "platform/com_object.h"
#include "test_support.h"

namespace {

// Answers IProvideClassInfo2 (and so IProvideClassInfo) and ISupportErrorInfo;
// tells the test when it is destroyed, and may take and give back a count
// while it is.
class Listed final : public ComObject<IProvideClassInfo2, ISupportErrorInfo> {
 public:
  Listed(int* destroyed, bool countsWhileDestroyed) : m_destroyed(destroyed), m_counts(countsWhileDestroyed) {}

  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGUID(DWORD, GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

 private:
  // Private, so code outside the class can neither delete a Listed nor put one on the stack: it
  // goes when Release brings its count to zero.
  ~Listed() override {
    // The count has already reached zero here, so this pair takes it up and back to zero once
    // more. A base that destroyed at every zero would enter this destructor again.
    if (m_counts) {
      AddRef();
      Release();
    }
    ++*m_destroyed;
  }
  int* m_destroyed;
  bool m_counts;
};

TEST(ComObjectTest, QueryInterfaceAnswersTheListWithTheirBasesAndOneIdentity) {
  int destroyed = 0;
  Listed* object = new Listed(&destroyed, false);
  // Both listed interfaces derive from IUnknown, so a direct cast would be ambiguous. The route
  // through the first one in the list is the identity that the object must answer with.
  IUnknown* first = static_cast<IProvideClassInfo2*>(object);
  struct Case {
    const IID* iid;
    // Null means that the interface must be refused.
    void* expected;
  } cases[] = {{&IID_IUnknown, first},
               {&IID_IProvideClassInfo, static_cast<IProvideClassInfo*>(object)},
               {&IID_IProvideClassInfo2, static_cast<IProvideClassInfo2*>(object)},
               {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(object)},
               {&IID_IDispatch, nullptr}};
  for (const Case& c : cases) {
    void* answer = object;  // must be cleared on refusal
    HRESULT hr = object->QueryInterface(*c.iid, &answer);
    EXPECT_EQ(hr, c.expected != nullptr ? S_OK : E_NOINTERFACE);
    EXPECT_EQ(answer, c.expected);
    // Each successful query handed out a count. Giving it back here lets the exact counts at the
    // end of the test hold.
    if (answer != nullptr) static_cast<IUnknown*>(answer)->Release();
  }
  // IUnknown asked of the second interface is still the first's.
  IUnknown* identity = nullptr;
  ISupportErrorInfo* second = object;
  ASSERT_EQ(second->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, first);
  identity->Release();
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(destroyed, 0);
  // The creator's count is 1, so 2 here shows that the queries above, refused ones included, left
  // no count behind.
  EXPECT_EQ(object->AddRef(), 2UL);
  EXPECT_EQ(object->Release(), 1UL);
  EXPECT_EQ(object->Release(), 0UL);
  EXPECT_EQ(destroyed, 1);
}

TEST(ComObjectTest, ACountTakenWhileTheObjectIsDestroyedDoesNotDestroyItAgain) {
  int destroyed = 0;
  Listed* object = new Listed(&destroyed, true);
  // The creator's count is the last, so this runs the destructor with its AddRef and Release.
  // Release must still answer 0, and the destructor must have run once.
  EXPECT_EQ(object->Release(), 0UL);
  EXPECT_EQ(destroyed, 1);
}

// A connection point and a container as parts of one owner.
struct Owner final : public ComObject<IDispatch> {
  class Point final : public ComPart<IConnectionPoint> {
   public:
    Point(IUnknown* owner, PartIdentity identity) : ComPart(owner, identity) {}
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
  };
  // Answers IUnknown with its own pointer and refuses the owner's IDispatch.
  Point own{this, PartIdentity::own};
  // Answers queries as the owner does, so it refuses even IConnectionPoint, which the owner does
  // not list.
  Point face{this, PartIdentity::owners};

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
};

TEST(ComObjectTest, APartCountsOnItsOwnerAndAnswersAsItsIdentitySays) {
  Owner* owner = new Owner;
  // One counter serves all three: the owner starts at 1, a count taken through one part makes 2,
  // and giving it back through the other part makes 1.
  EXPECT_EQ(owner->own.AddRef(), 2UL);
  EXPECT_EQ(owner->face.Release(), 1UL);

  IUnknown* answer = nullptr;
  ASSERT_EQ(owner->own.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&answer)), S_OK);
  EXPECT_EQ(answer, static_cast<IConnectionPoint*>(&owner->own));
  answer->Release();
  EXPECT_EQ(owner->own.QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&answer)), E_NOINTERFACE);

  ASSERT_EQ(owner->face.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&answer)), S_OK);
  EXPECT_EQ(answer, static_cast<IDispatch*>(owner));
  answer->Release();
  EXPECT_EQ(owner->face.QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(&answer)), E_NOINTERFACE);

  // Reading 2 shows that both identity answers were given back. The two releases that follow end
  // the owner, and its parts with it as members.
  EXPECT_EQ(owner->AddRef(), 2UL);
  owner->Release();
  owner->Release();
}

}  // namespace
