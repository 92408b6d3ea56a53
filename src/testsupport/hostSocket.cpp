// The loopback socket of the script-host harness (test support, internal):
// R listens on 127.0.0.1 at a port the system picks, accepts the host
// program, and exchanges framed messages with it, every wait bounded by a
// time limit so that a hung host fails a case instead of hanging the run.
// The host program runs under wine, so this side exists only where R does
// not run on Windows.
#include "registration.h"

#ifndef _WIN32

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

extern "C" void socketFinalizer(SEXP handle) {
  int* fd = static_cast<int*>(R_ExternalPtrAddr(handle));
  if (fd == nullptr) return;
  close(*fd);
  delete fd;
  R_ClearExternalPtr(handle);
}

SEXP socketHandle(int fd) {
  SEXP handle = PROTECT(R_MakeExternalPtr(new int(fd), Rf_install("QuillHostSocket"), R_NilValue));
  R_RegisterCFinalizerEx(handle, socketFinalizer, TRUE);
  UNPROTECT(1);
  return handle;
}

int socketOf(SEXP handle) {
  if (TYPEOF(handle) != EXTPTRSXP || R_ExternalPtrTag(handle) != Rf_install("QuillHostSocket") ||
      R_ExternalPtrAddr(handle) == nullptr)
    Rf_error("Expected an open host socket");
  return *static_cast<int*>(R_ExternalPtrAddr(handle));
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// Waits until fd is readable or the deadline passes.
bool readable(int fd, double deadline) {
  for (;;) {
    double left = deadline - now();
    if (left <= 0) return false;
    pollfd wanted = {fd, POLLIN, 0};
    int ready = poll(&wanted, 1, (int)(left * 1000) + 1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

enum class Received { ok, timeout, closed };

Received receiveAll(int fd, uint8_t* data, size_t n, double deadline) {
  while (n > 0) {
    if (!readable(fd, deadline)) return Received::timeout;
    ssize_t got = recv(fd, data, n, 0);
    if (got == 0) return Received::closed;
    if (got < 0) {
      if (errno == EINTR) continue;
      return Received::closed;
    }
    data += got;
    n -= (size_t)got;
  }
  return Received::ok;
}

// Messages are small; a larger length means the peer is not the host.
const uint32_t kMaxMessage = 64u << 20;

}  // namespace

extern "C" SEXP R_hostSocketListen() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) Rf_error("Cannot make a socket: %s", strerror(errno));
  sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    int error = errno;
    close(fd);
    Rf_error("Cannot listen on 127.0.0.1: %s", strerror(error));
  }
  SEXP handle = PROTECT(socketHandle(fd));
  SEXP port = PROTECT(Rf_ScalarInteger(ntohs(address.sin_port)));
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(result, 0, handle);
  SET_VECTOR_ELT(result, 1, port);
  UNPROTECT(3);
  return result;
}

// The next connection, or NULL when none came within `timeout` seconds.
extern "C" SEXP R_hostSocketAccept(SEXP listener, SEXP timeout) {
  int fd = socketOf(listener);
  if (!readable(fd, now() + Rf_asReal(timeout))) return R_NilValue;
  int connection = accept(fd, nullptr, nullptr);
  if (connection < 0) return R_NilValue;
  int on = 1;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return socketHandle(connection);
}

// The next message's bytes; "timeout" or "closed" as a string otherwise.
extern "C" SEXP R_hostSocketReceive(SEXP handle, SEXP timeout) {
  int fd = socketOf(handle);
  double deadline = now() + Rf_asReal(timeout);
  uint8_t header[4];
  Received status = receiveAll(fd, header, 4, deadline);
  if (status == Received::ok) {
    uint32_t n = (uint32_t)header[0] | (uint32_t)header[1] << 8 | (uint32_t)header[2] << 16 |
                 (uint32_t)header[3] << 24;
    if (n > kMaxMessage) return Rf_mkString("closed");
    SEXP bytes = PROTECT(Rf_allocVector(RAWSXP, n));
    status = receiveAll(fd, RAW(bytes), n, deadline);
    UNPROTECT(1);
    if (status == Received::ok) return bytes;
  }
  return Rf_mkString(status == Received::timeout ? "timeout" : "closed");
}

extern "C" SEXP R_hostSocketSend(SEXP handle, SEXP bytes) {
  int fd = socketOf(handle);
  if (TYPEOF(bytes) != RAWSXP) Rf_error("A message is a raw vector");
  uint32_t n = (uint32_t)XLENGTH(bytes);
  uint8_t header[4] = {(uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16), (uint8_t)(n >> 24)};
  const uint8_t* parts[2] = {header, RAW(bytes)};
  size_t sizes[2] = {4, n};
  for (int i = 0; i < 2; ++i) {
    size_t done = 0;
    while (done < sizes[i]) {
      ssize_t sent = send(fd, parts[i] + done, sizes[i] - done, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return Rf_ScalarLogical(FALSE);
      done += (size_t)sent;
    }
  }
  return Rf_ScalarLogical(TRUE);
}

extern "C" SEXP R_hostSocketClose(SEXP handle) {
  if (TYPEOF(handle) == EXTPTRSXP) socketFinalizer(handle);
  return R_NilValue;
}

#else

#define QUILL_UNAVAILABLE(name, ...)                                             \
  extern "C" SEXP name(__VA_ARGS__) {                                            \
    Rf_error("The script-host harness runs R on Linux, the host under wine");   \
  }
QUILL_UNAVAILABLE(R_hostSocketListen)
QUILL_UNAVAILABLE(R_hostSocketAccept, SEXP, SEXP)
QUILL_UNAVAILABLE(R_hostSocketReceive, SEXP, SEXP)
QUILL_UNAVAILABLE(R_hostSocketSend, SEXP, SEXP)
QUILL_UNAVAILABLE(R_hostSocketClose, SEXP)

#endif

extern const R_CallMethodDef hostSocketCallMethods[] = {
    QUILL_CALL(R_hostSocketListen, 0),
    QUILL_CALL(R_hostSocketAccept, 2),
    QUILL_CALL(R_hostSocketReceive, 2),
    QUILL_CALL(R_hostSocketSend, 2),
    QUILL_CALL(R_hostSocketClose, 1),
    {nullptr, nullptr, 0},
};
