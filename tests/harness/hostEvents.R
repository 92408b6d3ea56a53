# Test support: events in the script-host harness. A script's
# host.ConnectObject obj, "prefix_" makes the host ask R to connect
# (hostConnectionReply()): the bridge advises a sink of its own to obj's
# default source interface (hostEvents.cpp), which forwards every event to
# the host through hostEventCall() and waits for the script's handler,
# serving the handler's calls on R objects meanwhile. Internal.

hostConnectionReply <- function(session, message) {
  .Call(R_hostEventsServe, session$events, session$bridge, message,
        function(event) hostEventCall(session, event))
}

# Sends an event to the host and answers the host's requests until it
# replies; the reply, or "timeout"/"closed".
hostEventCall <- function(session, event) {
  .Call(R_hostSocketSend, session$connection, event)
  hostConverse(session, "e")
}
