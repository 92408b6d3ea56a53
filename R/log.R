#' The diagnostic log
#'
#' The library writes its trace lines to one plain text file of the user's
#' own, `Quill.err` in the folder named by the option `QuillServer.logDir`,
#' else by the environment variable `QUILL_LOG_DIR`, else
#' `%LOCALAPPDATA%\QuillServer` on Windows and
#' `${XDG_STATE_HOME:-~/.local/state}/QuillServer` elsewhere (made when
#' missing, closed to other users). `Quill_server.err` beside it takes the
#' lines when `Quill.err` cannot be used. Set the option or the variable to
#' `tempdir()` wherever a session must leave no files behind: the log
#' follows the setting, read again after each top-level command (and by
#' `logPath()`), the next line going to the folder it names then. The
#' first time the library makes the user's own folder, it says so once, in
#' a message of class `"QuillServer_message_logFolder"` after the command
#' that made it.
#'
#' Each process's first line in a log names it, the time (UTC) and the
#' versions of R and the package: `Process 4242 opened the log at
#' 2027-01-04T23:50:00Z (R 4.3.1, QuillServer 0.1.0)`. A call that fails in
#' R adds, after its failure line, one naming the server, the member and
#' its DISPID, and the R error's message: `Call of Divide (DISPID 1) on
#' comObject() server "Budget.Calculator" failed: division by zero`.
#'
#' `logPath()` gives the file being written, having written out every line
#' so far, or the one the next line will open. Lines saying that something
#' failed (an unknown name, a failed call) are always written; the step
#' lines that follow each call and conversion only while `traceLog()` is
#' `TRUE`. It starts as the option `QuillServer.trace`, else the environment
#' variable `QUILL_TRACE` (`1` or `true`), had when the package was loaded,
#' else `FALSE`. When the log would grow past `logLimit()` bytes (64 MiB, or
#' the environment variable `QUILL_LOG_MAX`), it is renamed with `.1`
#' appended, replacing the file of that name, and a new log is started.
#'
#' A line reaches the file within a few milliseconds of being written (a
#' thread of the library, which never runs R code, writes it out), and is
#' kept until then in a journal of the process beside the log, so that a
#' crash loses none: the next process to open the log writes out what a
#' dead one left. Several R processes can write the same log at once.
#'
#' @param on `TRUE` or `FALSE`; `NULL` only asks.
#' @param bytes The size in bytes past which the log rotates, from 1 to
#'   2^40; `NULL` only asks.
#' @return `logPath()`: the path of the log. `traceLog()` and `logLimit()`:
#'   the setting before the call, invisibly when it was changed.
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' logPath()
#' old <- traceLog(TRUE)
#' obj <- comObject(methods = list(add = function(a, b) a + b))
#' comCall(obj, "add", 1, 2)
#' tail(readLines(logPath()), 3)
#' traceLog(old)
#' logLimit()
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
#' @name diagnosticLog
NULL

#' @rdname diagnosticLog
#' @export
logPath <- function() {
  .Call(R_logPath)
}

#' @rdname diagnosticLog
#' @export
traceLog <- function(on = NULL) {
  if (is.null(on)) return(.Call(R_traceLog, NULL))
  if (!is.logical(on) || length(on) != 1 || is.na(on)) argumentError("on", "must be TRUE or FALSE")
  invisible(.Call(R_traceLog, on))
}

#' @rdname diagnosticLog
#' @export
logLimit <- function(bytes = NULL) {
  if (is.null(bytes)) return(.Call(R_logLimit, NULL))
  if (!is.numeric(bytes) || length(bytes) != 1 || is.na(bytes) || bytes < 1 || bytes > 2^40)
    argumentError("bytes", "must be a number of bytes from 1 to 2^40")
  invisible(.Call(R_logLimit, floor(bytes)))
}


# After each top-level command: the log reads its settings again (the
# command may have moved it; reading them at every line would cost more
# than the line), and says once that the library made the user's own log
# folder (the line that made it may have come from any frame, where no
# condition could be signalled).
logAfterCommand <- function(...) {
  made <- .Call(R_logAfterCommand)
  if (!is.null(made))
    signalNotice(paste("QuillServer made the folder", made, "for its diagnostic log; the option",
                       "QuillServer.logDir or the environment variable QUILL_LOG_DIR puts the log elsewhere\n"),
                 "QuillServer_message_logFolder", FALSE)
  TRUE
}
