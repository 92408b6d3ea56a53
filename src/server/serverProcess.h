// How long a process that serves classes lives, by the platform's rules:
// every object a client in another process holds, and every lock a client
// takes on a class object, holds a reference on the server process
// (CoAddRefServerProcess). A process COM started to serve its classes has
// done its work when the last goes; a process the user started holds one
// reference of its own while it serves, so that its classes stay available
// however often clients come and go. Needs no R.
#ifndef QUILL_SERVERPROCESS_H
#define QUILL_SERVERPROCESS_H

#include "platform/com_object.h"

// True for the switches COM and Automation clients start a local server
// with: -Embedding, /Embedding, -Automation, /Automation (any letter case).
bool isLaunchSwitch(const char* argument);

namespace serverProcess {

// Says once, before the first class is registered, whether COM started the
// process; a process it did not start takes the user's reference.
void begin(bool startedByCom);
bool startedByCom();
void addReference();
void releaseReference();
// The references held now.
long references();
// True once any client has held a reference.
bool clientCame();
// True in a process COM started once clients held references and the last
// went: its work is done (until a client comes again).
bool finished();

}  // namespace serverProcess

// The IExternalConnection of a server object, which the platform's stubs
// call as clients in other processes connect and let go: the first strong
// connection takes a server-process reference, the last gives it back. Its
// IUnknown is the object's own.
class ExternalConnections final : public ComPart<IExternalConnection> {
 public:
  explicit ExternalConnections(IUnknown* owner) : ComPart(owner, PartIdentity::owners) {}
  // An object destroyed while connections stood (its clients' process died)
  // gives their reference back.
  ~ExternalConnections();

  DWORD STDMETHODCALLTYPE AddConnection(DWORD extconn, DWORD reserved) override;
  DWORD STDMETHODCALLTYPE ReleaseConnection(DWORD extconn, DWORD reserved, BOOL fLastReleaseCloses) override;

  LONG strongConnections() const { return m_strong; }

 private:
  LONG m_strong = 0;
};

#endif
