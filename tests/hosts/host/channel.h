// The host's one connection to the R process: framed messages over a
// loopback TCP socket, each request answered before the next is sent.
#ifndef HOST_CHANNEL_H
#define HOST_CHANNEL_H

#include <string>
#include <vector>

#include "testsupport/hostWire.h"

namespace channel {

// Connects to 127.0.0.1:port; false (with a line on stderr) on failure.
bool connectTo(unsigned short port);

// Sends one message; a broken connection ends the program, since nothing
// is left to answer the engine.
void send(const hostwire::Writer& message);

// The next message's bytes; ends the program when R has gone. An event R
// forwards meanwhile goes to the event handler, which answers it.
std::vector<uint8_t> receive();

// Who answers the events R forwards (events::serve).
void setEventHandler(void (*handler)(const std::vector<uint8_t>& message));

// Sends a request and waits for its reply, which must be of kind `reply`.
std::vector<uint8_t> request(const hostwire::Writer& message, uint8_t reply);

// One line of the case's output, UTF-16.
void output(const std::wstring& line);

}  // namespace channel

#endif
