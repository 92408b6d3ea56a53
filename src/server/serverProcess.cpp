/*
 * Recognises the switches of a COM launch and counts the references that keep a server process
 * alive. addReference and releaseReference move the platform's count and the local one together,
 * and finished() reads the local one. ExternalConnections folds an object's strong connections
 * into a single such reference.
 */
#include "server/serverProcess.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <initializer_list>

bool isLaunchSwitch(const char* argument) {
  if (argument == nullptr || (argument[0] != '-' && argument[0] != '/')) return false;
  for (const char* name : {"embedding", "automation"}) {
    size_t n = std::strlen(name);
    // Equal length is settled first, so the loop stays inside the argument and "-embeddings" is
    // refused.
    bool same = std::strlen(argument + 1) == n;
    for (size_t i = 0; same && i < n; ++i) same = std::tolower((unsigned char)argument[1 + i]) == name[i];
    if (same) return true;
  }
  return false;
}

namespace serverProcess {

namespace {

std::atomic<bool> begun{false};
std::atomic<bool> byCom{false};
std::atomic<bool> everHeld{false};
std::atomic<long> held{0};

}  // namespace

void begin(bool startedByCom) {
  // The exchange lets only the first call through, so the user's reference is taken at most once.
  if (begun.exchange(true)) return;
  byCom = startedByCom;
  if (!startedByCom) addReference();  // the user's, for as long as the process runs
}

bool startedByCom() { return byCom; }

void addReference() {
  CoAddRefServerProcess();
  ++held;
  everHeld = true;
}

// At zero the platform suspends the classes: a new client starts a new
// server.
void releaseReference() {
  --held;
  CoReleaseServerProcess();
}

long references() { return held; }

bool clientCame() { return everHeld; }

// everHeld keeps a process COM has just started, with held still 0, from counting as finished
// before its first client.
bool finished() { return byCom && everHeld && held == 0; }

}  // namespace serverProcess

ExternalConnections::~ExternalConnections() {
  if (m_strong > 0) serverProcess::releaseReference();
}

DWORD STDMETHODCALLTYPE ExternalConnections::AddConnection(DWORD extconn, DWORD) {
  if ((extconn & EXTCONN_STRONG) == 0) return (DWORD)m_strong;
  LONG now = InterlockedIncrement(&m_strong);
  // Only the step from 0 to 1 takes a reference: two connections and two releases move the process
  // count once up and once down.
  if (now == 1) serverProcess::addReference();
  return (DWORD)now;
}

DWORD STDMETHODCALLTYPE ExternalConnections::ReleaseConnection(DWORD extconn, DWORD, BOOL) {
  if ((extconn & EXTCONN_STRONG) == 0 || m_strong == 0) return (DWORD)m_strong;
  LONG now = InterlockedDecrement(&m_strong);
  if (now == 0) serverProcess::releaseReference();
  return (DWORD)now;
}
