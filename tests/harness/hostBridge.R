# Test support: the R side of the script-host harness (tests/hosts). A
# Windows host program, run under wine, hosts a real VBScript or JScript
# engine and forwards every call the script makes on its `server` object to
# this process over a loopback socket; these functions answer those calls
# against real servers through the library's client (hostBridge.cpp).
# Internal: not exported.

# A session: listens on 127.0.0.1 at a port the system picks, starts the
# host with launch(port) (the run's token in the environment variable
# QUILL_HOST_TOKEN), and accepts the first connection that proves itself
# with the token. Gives list(connection, bridge), or stops.
hostSessionStart <- function(launch, timeout = 60) {
  listening <- .Call(R_hostSocketListen)
  listener <- listening[[1]]
  on.exit(.Call(R_hostSocketClose, listener))
  random <- file("/dev/urandom", "rb", raw = TRUE)
  token <- paste(as.character(readBin(random, "raw", 16L)), collapse = "")
  close(random)
  old <- Sys.getenv("QUILL_HOST_TOKEN", unset = NA)
  Sys.setenv(QUILL_HOST_TOKEN = token)
  launched <- tryCatch(launch(listening[[2]]),
                       finally = if (is.na(old)) Sys.unsetenv("QUILL_HOST_TOKEN")
                                 else Sys.setenv(QUILL_HOST_TOKEN = old))
  deadline <- Sys.time() + timeout
  repeat {
    left <- as.numeric(deadline - Sys.time(), units = "secs")
    if (left <= 0) stop("The script host did not connect within ", timeout, " seconds")
    connection <- .Call(R_hostSocketAccept, listener, left)
    if (is.null(connection)) next
    hello <- .Call(R_hostSocketReceive, connection, min(left, 10))
    if (is.raw(hello)) {
      message <- .Call(R_hostBridgeMessage, hello)
      if (message$kind == "T" && identical(message$text, token))
        return(list(connection = connection, bridge = .Call(R_hostBridgeNew),
                    events = .Call(R_hostEventsNew), state = new.env(), launched = launched))
    }
    # Not our host: whoever it was gets nothing.
    .Call(R_hostSocketClose, connection)
  }
}

hostSessionEnd <- function(session) {
  .Call(R_hostSocketSend, session$connection, as.raw(utf8ToInt("Q")))
  .Call(R_hostEventsEndAll, session$events)
  .Call(R_hostBridgeReleaseAll, session$bridge)
  .Call(R_hostSocketClose, session$connection)
  invisible(NULL)
}

# Runs one script in a fresh engine of `language` ("VBScript", "JScript")
# whose `server` is the given server handle or reference. Gives list(lines,
# status, live, connections): the lines the case printed (output, call
# shapes, script errors, problems of the bridge), "done", or
# "timeout"/"closed" when the host did not finish within `timeout` seconds,
# and how many objects and event connections the host still held.
hostRunCase <- function(session, language, server, script, timeout = 30) {
  session$state$deadline <- Sys.time() + timeout
  session$state$lines <- character()
  id <- .Call(R_hostBridgeExport, session$bridge, server)
  .Call(R_hostSocketSend, session$connection, .Call(R_hostBridgeCaseMessage, language, id, script))
  ended <- hostConverse(session, "D")
  if (is.character(ended)) return(list(lines = session$state$lines, status = ended, live = NA, connections = NA))
  list(lines = session$state$lines, status = "done", live = .Call(R_hostBridgeLive, session$bridge),
       connections = .Call(R_hostEventsLive, session$events))
}

# Serves the host's requests, collecting its output lines, until it sends a
# message of kind `until` (a letter), which it gives; or "timeout"/"closed".
# Nests: an event forwarded to the host waits here for its reply while the
# script's handler calls R.
hostConverse <- function(session, until) {
  repeat {
    left <- max(0, as.numeric(session$state$deadline - Sys.time(), units = "secs"))
    message <- .Call(R_hostSocketReceive, session$connection, left)
    if (is.character(message)) return(message)
    kind <- .Call(R_hostBridgeMessage, message)
    if (kind$kind == until) return(message)
    if (kind$kind == "O") {
      session$state$lines <- c(session$state$lines, kind$text)
    } else {
      served <- hostServe(session, message)
      if (!is.null(served$problem)) session$state$lines <- c(session$state$lines, paste("bridge:", served$problem))
      if (!is.null(served$reply)) .Call(R_hostSocketSend, session$connection, served$reply)
    }
  }
}

# One request of the host. A creation by name is made by hostCreateReply(),
# a connection to events by hostConnectionReply(). A request for
# DISPID_NEWENUM is drained here with the package's comItems(), when it has
# one, and its items go to an enumerator of the host's own.
hostServe <- function(session, message) {
  bridge <- session$bridge
  if (message[[1]] == as.raw(utf8ToInt("M")))
    return(list(reply = hostCreateReply(bridge, message), problem = NULL))
  if (message[[1]] %in% charToRaw("AX"))
    return(list(reply = hostConnectionReply(session, message), problem = NULL))
  target <- .Call(R_hostBridgeEnumTarget, bridge, message)
  drain <- get0("comItems", envir = asNamespace("QuillServer"), inherits = FALSE)
  if (is.null(target) || is.null(drain)) return(.Call(R_hostBridgeServe, bridge, message))
  outcome <- tryCatch(list(items = as.list(drain(target))),
                      COMError = function(e) list(failure = e))
  failure <- outcome$failure
  if (is.null(failure))
    return(list(reply = .Call(R_hostBridgeItemsReply, bridge, outcome$items, NULL, "", ""),
                problem = NULL))
  text <- function(x) if (is.character(x) && length(x) == 1 && !is.na(x)) x else ""
  list(reply = .Call(R_hostBridgeItemsReply, bridge, NULL, as.numeric(failure$code),
                     text(failure$description), text(failure$source)),
       problem = NULL)
}
