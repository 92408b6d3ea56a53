// Winsock before the Windows headers that hostWire.h brings.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "channel.h"

#include <cstdio>
#include <cstdlib>

namespace channel {

// Exchanges length-prefixed messages over one blocking TCP socket that all the functions here
// share, so connectTo must succeed first. request sends a message and then waits in receive, which
// passes events to the registered handler until another kind of message arrives. The handler may
// call request itself, so exchanges nest on the same socket. A failed transfer or a wrong reply
// ends the process with code 3.
static SOCKET connection = INVALID_SOCKET;

[[noreturn]] static void lost(const char* what) {
  fprintf(stderr, "host: connection lost (%s)\n", what);
  exit(3);
}

bool connectTo(unsigned short port) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (connection == INVALID_SOCKET) return false;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    fprintf(stderr, "host: cannot connect to 127.0.0.1:%u\n", port);
    return false;
  }
  // Turns off Nagle's algorithm, which could hold back a small message while its sender already
  // waits for the reply.
  BOOL noDelay = TRUE;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
             sizeof noDelay);
  return true;
}

static void sendAll(const uint8_t* data, size_t n) {
  while (n > 0) {
    // A call may take only part of the data: if 4 of 10 bytes go, the next pass sends the other 6.
    int sent = ::send(connection, reinterpret_cast<const char*>(data), (int)n, 0);
    if (sent <= 0) lost("send");
    data += sent;
    n -= (size_t)sent;
  }
}

static void receiveAll(uint8_t* data, size_t n) {
  while (n > 0) {
    int got = recv(connection, reinterpret_cast<char*>(data), (int)n, 0);
    // Zero means the peer closed the connection, a negative value an error; neither can complete
    // the message.
    if (got <= 0) lost("receive");
    data += got;
    n -= (size_t)got;
  }
}

void send(const hostwire::Writer& message) {
  std::vector<uint8_t> bytes = message.framed();
  sendAll(bytes.data(), bytes.size());
}

static void (*eventHandler)(const std::vector<uint8_t>&) = nullptr;

void setEventHandler(void (*handler)(const std::vector<uint8_t>& message)) { eventHandler = handler; }

// R fires an event only while it serves a request of ours, or a release:
// its handler's own calls are requests again, which nest.
std::vector<uint8_t> receive() {
  for (;;) {
    uint8_t header[4];
    receiveAll(header, 4);
    hostwire::Reader length(header, 4);
    // The prefix doesn't count itself: a length of 5 means 9 bytes on the wire.
    std::vector<uint8_t> bytes(length.u32());
    if (!bytes.empty()) receiveAll(bytes.data(), bytes.size());
    // The empty test must precede bytes[0]. Without a handler, an event is returned like any other
    // message.
    if (bytes.empty() || bytes[0] != hostwire::kEvent || eventHandler == nullptr) return bytes;
    eventHandler(bytes);
  }
}

std::vector<uint8_t> request(const hostwire::Writer& message, uint8_t reply) {
  send(message);
  std::vector<uint8_t> answer = receive();
  // Replies carry no request number here, so only order and this first byte match them.
  if (answer.empty() || answer[0] != reply) lost("unexpected reply");
  return answer;
}

void output(const std::wstring& line) {
  hostwire::Writer message;
  message.u8(hostwire::kOutput);
  message.string(line.c_str(), (uint32_t)line.size());
  // No reply is awaited, unlike in request.
  send(message);
}

}  // namespace channel
