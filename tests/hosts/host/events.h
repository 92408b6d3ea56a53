// WSH-style events for the script: host.ConnectObject obj, "prefix_"
// connects the script to the default source interface of an R object, and
// an event E then runs the script's prefix_E with the event's arguments,
// through the engine's own script dispatch. R advises a sink of its own on
// the script's behalf and forwards each event over the channel; this side
// keeps, by connection, the object, the prefix and the events' names.
#ifndef HOST_EVENTS_H
#define HOST_EVENTS_H

#include <cstdint>
#include <vector>

#include <activscp.h>

namespace events {

// The engine whose script handles events, while a case runs (null after).
void setEngine(IActiveScript* engine);

// host.ConnectObject(object, prefix) and host.DisconnectObject(object).
HRESULT connect(VARIANT* object, VARIANT* prefix);
HRESULT disconnect(VARIANT* object);

// Ends every connection the script left standing, as a script host does
// when its script ends.
void disconnectAll();

// Answers an event R forwards: runs the handler, replies with its status.
void serve(const std::vector<uint8_t>& message);

}  // namespace events

#endif
