#' Listen to an object's events
#'
#' `comConnect(obj, handlers)` connects R functions to the events of a COM
#' object, as a macro's `WithEvents` or a script host's `ConnectObject`
#' does: it finds the object's default source interface (through
#' `IProvideClassInfo2`, else the class its type information describes; or
#' the source interface `iid` names), makes a sink in R whose `Invoke`
#' calls the handler of the event it is given, and advises it to the
#' object's connection point for that interface
#' (`IConnectionPointContainer::FindConnectionPoint`,
#' `IConnectionPoint::Advise`).
#'
#' `handlers` is a named list of functions, one for each event to handle,
#' named by the event (in any letter case, as the object's type information
#' names its events). A handler is called with the event's arguments in
#' the order of the event's parameters, each converted as a served call's
#' argument is (an omitted one is missing, so the handler's default
#' applies; a by-reference `VT_BOOL`, such as a `Cancel` flag, arrives as a
#' live reference that `value(ref) <- TRUE` writes). Events without a
#' handler are ignored. A handler's R error is written to the diagnostic
#' log ([logPath()]) and becomes a warning of class
#' `"QuillServer_warning_handler"` in this session (seen by the R code that
#' fired, as [comFire()] on a server here, else at the next prompt); the
#' object that fired hears `DISP_E_EXCEPTION`, so it does not count the
#' event as taken.
#'
#' Events reach R as the object's calls arrive: at once for an object in
#' this process (a [comObject()] calling [comFire()]); on Windows, for an
#' object in another process, while R pumps messages, that is inside
#' [comServe()] or at the prompt.
#'
#' @family calling
#' @param obj a server handle or a `"COMIDispatch"` or `"COMUnknown"`
#'   reference.
#' @param handlers a named list of functions.
#' @param iid `NULL` for the object's default source interface, or the
#'   braced identifier of another of its source interfaces, which its type
#'   information must describe.
#' @return `comConnect()`: an object of class `"COMConnection"`, which holds
#'   the connection until `comDisconnect()` ends it or R collects it.
#'   `comDisconnect()`: invisibly, `TRUE` when it ended the connection,
#'   `FALSE` when it had already ended (by an earlier call, or because the
#'   object let go of its sinks when it was destroyed).
#' @seealso [comFire()], the server's side; [comTypeInfo()]`(obj, events =
#'   TRUE)` lists an object's events.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' counter <- comObject(methods = list(add = function(n) {
#'   total <<- total + n
#'   comFire(counter, "Changed", total)
#'   total
#' }), properties = list(total = 0), events = list(Changed = "value", Reset = character()))
#' seen <- numeric()
#' connection <- comConnect(counter, list(changed = function(value) seen <<- c(seen, value)))
#' connection
#' comCall(counter, "Add", 2)
#' comCall(counter, "Add", 3)
#' seen                        # 2 5
#' comFire(counter, "Reset")   # 1 sink took it, though it has no handler for it
#' comDisconnect(connection)
#' comRelease(counter)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
comConnect <- function(obj, handlers, iid = NULL) {
  call <- sys.call()
  checkCallable(obj, call)
  problem <- withArgument(.Call(R_deadObjectProblem, obj), "obj", call)
  if (!is.null(problem)) argumentError("obj", problem, call, class = "QuillServer_error_released")
  checkMembers(handlers, "handlers")
  if (!all(vapply(handlers, is.function, NA)))
    argumentError("handlers", "must hold functions only: one handler for each event")
  if (!is.null(iid) && (!is.character(iid) || length(iid) != 1 || is.na(iid)))
    argumentError("iid", "must be NULL or one interface identifier in braces")
  source <- withArgument(.Call(R_eventSource, obj, iid), "obj", call)
  if (source$status == 1)
    argumentError("obj", sprintf("is %s, which names no source interface: it offers no events to connect to",
                                 objectLabel(obj)), call)
  if (source$status < 0)
    abortCOM(readingFailure(sprintf("the events of %s could not be read", objectLabel(obj)), source),
             source$status, call)
  if (!source$described)
    argumentError("obj", sprintf(paste("is %s, which does not describe its source interface %s:",
                                       "its events have no names to handle"),
                                 objectLabel(obj), source$iid), call)
  events <- source$members
  at <- match(tolower(names(handlers)), tolower(events$name))
  if (anyNA(at))
    argumentError("handlers", sprintf("names what are not events of %s: %s (its events: %s)", objectLabel(obj),
                                      paste(names(handlers)[is.na(at)], collapse = ", "),
                                      paste(events$name, collapse = ", ")))
  if (anyDuplicated(at)) argumentError("handlers", "gives an event two handlers")
  advised <- .Call(R_comAdvise, obj, source$iid, events$dispid[at], unname(handlers), events$name[at],
                   lengths(events$params)[at])
  if (advised$status < 0)
    abortCOM(sprintf("Cannot connect to the events of %s: %s failed with %s", objectLabel(obj),
                     advised$step, connectionStatusText(advised$status)),
             advised$status, call)
  structure(list(pointer = advised$connection, interface = source$name, iid = source$iid,
                 handled = events$name[at], object = objectLabel(obj)),
            class = "COMConnection")
}

#' @rdname comConnect
#' @param connection what `comConnect()` returned.
#' @export
comDisconnect <- function(connection) {
  if (!inherits(connection, "COMConnection"))
    argumentError("connection", "must be what comConnect() returned")
  status <- .Call(R_comUnadvise, connection$pointer)
  # The object forgot the sink when it was destroyed, or lost it.
  if (status == 1 || status %in% .connectionGoneStatuses) return(invisible(FALSE))
  if (status < 0)
    abortCOM(sprintf("Cannot disconnect from the events of %s: Unadvise failed with %s",
                     connection$object, connectionStatusText(status)), status, sys.call())
  invisible(TRUE)
}

# Statuses of an Unadvise whose connection no longer stood: CONNECT_E_NOCONNECTION
# and CO_E_OBJNOTCONNECTED, as unsigned patterns.
.connectionGoneStatuses <- c(-2147220992, -2147220995)

# The connection statuses by name, which the HRESULT table leaves out.
connectionStatusText <- function(code) {
  names <- c("CONNECT_E_NOCONNECTION", "CONNECT_E_ADVISELIMIT", "CONNECT_E_CANNOTCONNECT", "CONNECT_E_OVERRIDDEN")
  at <- match(code, -2147220992 + 0:3)
  if (is.na(at)) statusText(code) else sprintf("%s (%s)", names[[at]], hexCode(code))
}

#' @rdname printing
#' @export
format.COMConnection <- function(x, ...) {
  state <- .Call(R_connectionState, x$pointer)
  c(sprintf("<COMConnection: %s %s of %s, %s>", x$interface, x$iid, x$object,
            if (state$connected) sprintf("cookie %.0f", state$cookie) else "ended"),
    paste("  handlers:", if (length(x$handled)) paste(x$handled, collapse = ", ") else "none"))
}

#' @rdname printing
#' @export
print.COMConnection <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}
