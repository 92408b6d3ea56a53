#' The diagnostic log
#'
#' Every trace line of the library (interface queries, name lookups, calls,
#' conversions) is appended to one text file, `C:\Quill.err`, or
#' `C:\Quill_server.err` when the first cannot be opened. Where there is no
#' `C:` drive, the folder named by the environment variable `QUILL_DRIVE_C`
#' plays it, else `${XDG_STATE_HOME:-~/.local/state}/QuillServer`.
#'
#' `logPath()` gives the file being written, or the one the next line will
#' open. `traceLog(FALSE)` stops the lines that follow each call and
#' conversion, `traceLog(TRUE)` brings them back (they are on at start);
#' lines saying that something failed are always written. When the log
#' would grow past `logLimit()` bytes (64 MiB, or the environment variable
#' `QUILL_LOG_MAX`), it is renamed with `.1` appended, replacing the file of
#' that name, and a new log is started.
#'
#' Each line is in the file the moment it is written, so a crash loses none;
#' while R runs the file may end in a run of zero bytes that is cut off when
#' the process ends. Several R processes can write the same log at once.
#'
#' @param on `TRUE` or `FALSE`; `NULL` only asks.
#' @param bytes The size in bytes past which the log rotates; `NULL` only
#'   asks.
#' @return `logPath()`: the path of the log. `traceLog()` and `logLimit()`:
#'   the setting before the call, invisibly when it was changed.
#' @examples
#' logPath()
#' old <- traceLog(FALSE)
#' traceLog(old)
#' logLimit()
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
  if (!is.numeric(bytes) || length(bytes) != 1 || is.na(bytes) || bytes < 1 || bytes > 2^53)
    argumentError("bytes", "must be a number of bytes, at least 1")
  invisible(.Call(R_logLimit, floor(bytes)))
}
