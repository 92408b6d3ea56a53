# Events of servers: what comObject(events =) declares, and comFire(), which
# calls every sink connected to a server's connection point.

# Declared events (events =): a named list of parameter names.
checkEvents <- function(events, call = sys.call(-1L)) {
  checkMembers(events, "events", call)
  keys <- tolower(names(events))
  if (anyDuplicated(keys))
    argumentError("events", paste("names events that differ only in letter case:",
                                  paste(names(events)[duplicated(keys)], collapse = ", ")), call)
  for (name in names(events)) {
    params <- events[[name]]
    if (!is.character(params) || anyNA(params) || !all(nzchar(params)))
      argumentError("events", sprintf("must give each event its parameters' names: \"%s\" does not", name), call)
    if (anyDuplicated(tolower(params)))
      argumentError("events", sprintf("gives the event \"%s\" a parameter twice", name), call)
  }
}

# The events as members of their dispatch interface: methods numbered from 1
# in the order given, with parameters of any type and no result.
eventMembers <- function(events) {
  unname(Map(function(name, id, params) describedMember(name, id, "method", params,
                                                       result = VARTYPE[["VT_VOID"]]),
             names(events), seq_along(events), events))
}

#' Fire an event to every connected client
#'
#' `comFire(.obj, .event, ...)` tells the clients connected to the events of a
#' [comObject()] (declared with `events =`) that the event happened: it calls
#' each connected sink's `Invoke` with the event's identifier and
#' `DISPATCH_METHOD`, in the order the sinks connected, and returns when
#' every sink has answered. A spreadsheet macro's `WithEvents` handler, a
#' script host's `ConnectObject` handler and the handlers of [comConnect()]
#' run then.
#'
#' The arguments are matched to the event's parameters as R matches a
#' call's: by name (without regard to letter case), the rest by position.
#' Each is converted as a method's result is; a by-reference [variant()]
#' (`variant(FALSE, "VT_BYREF|VT_BOOL")`) lets sinks write into it, as a
#' macro's `Cancel As Boolean` does, and [variantInfo()] reads it
#' afterwards. Every declared parameter must be given: an event fired
#' without one is refused, since its handlers expect it.
#'
#' A sink that fails (also a [comConnect()] handler that raised an R error)
#' is written to the diagnostic log ([logPath()]), skipped and not counted;
#' the others are still called. One whose status says that it has
#' gone away (`CO_E_OBJNOTCONNECTED`, `RPC_E_DISCONNECTED`, a server that
#' died) is also disconnected, and its count given back. A sink may
#' disconnect itself or another, or make the object fire again, while an
#' event is delivered; a sink disconnected before its turn is not called.
#'
#' @family serving
#' @param .obj the server's handle.
#' @param .event the event's name, in any letter case.
#' @param ... its arguments, by position or by their names (`obj`, `event` and
#'   `value` included).
#' @return how many sinks took the event (answered it with a success status).
#' @seealso [comConnect()] to listen from R.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' job <- comObject(methods = list(run = function(n) {
#'   comFire(job, "Progress", done = n)
#'   n
#' }), events = list(Progress = "done"))
#' comFire(job, "Progress", 0)   # 0: nobody listens yet
#' heard <- comConnect(job, list(Progress = function(done) message("done: ", done)))
#' comCall(job, "Run", 5)        # the handler says "done: 5"
#' comDisconnect(heard)
#' comRelease(job)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
comFire <- function(.obj, .event, ...) {
  if (!inherits(.obj, "COMServer"))
    argumentError(".obj", "must be a server's handle: only the package's own servers fire events")
  checkServer(.obj, arg = ".obj")
  events <- .Call(R_serverEvents, .obj)
  if (is.null(events)) argumentError(".obj", sprintf("fires no events: %s declares none", objectLabel(.obj)))
  if (!is.character(.event) || length(.event) != 1 || is.na(.event))
    argumentError(".event", "must be one string, the event's name")
  at <- match(tolower(.event), tolower(events$names))
  if (is.na(at))
    argumentError(".event", sprintf("\"%s\" is not an event of %s, whose events are %s", .event,
                                    objectLabel(.obj), paste(events$names, collapse = ", ")))
  values <- eventArguments(list(...), events$params[[at]], events$names[[at]])
  .Call(R_fireEvent, .obj, events$ids[[at]], events$names[[at]], values)
}

# The arguments of an event in its parameters' order: named ones by name,
# the rest by position; each parameter must be given.
eventArguments <- function(args, params, event, call = sys.call(-1L)) {
  values <- vector("list", length(params))
  given <- logical(length(params))
  argNames <- if (is.null(names(args))) character(length(args)) else names(args)
  named <- nzchar(argNames)
  at <- match(tolower(argNames[named]), tolower(params))
  if (anyNA(at))
    argumentError("...", sprintf("names what are not parameters of %s: %s", event,
                                 paste(argNames[named][is.na(at)], collapse = ", ")), call)
  if (anyDuplicated(at)) argumentError("...", sprintf("gives a parameter of %s twice", event), call)
  values[at] <- args[named]
  given[at] <- TRUE
  free <- which(!given)
  positional <- args[!named]
  if (length(positional) > length(free))
    argumentError("...", sprintf("has %d arguments for %s, which takes %d", length(args), event,
                                 length(params)), call)
  values[free[seq_along(positional)]] <- positional
  given[free[seq_along(positional)]] <- TRUE
  if (!all(given))
    argumentError("...", sprintf("leaves out %s of %s: every parameter of an event must be given",
                                 paste0("\"", params[!given], "\"", collapse = ", "), event), call)
  values
}
