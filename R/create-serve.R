#' Answer clients of other processes while R waits
#'
#' On Windows, calls from other processes (a spreadsheet creating and
#' calling a server registered with [registerServer()]) arrive through the
#' thread's message queue, so an R session with nothing else to do, such as
#' an `Rscript` serving a spreadsheet, must pump it. `comServe()` runs that
#' message loop for `seconds` (by default until R is interrupted), answering
#' calls as they come. Where the package's own platform layer serves (not
#' Windows), calls are direct and `comServe()` only waits, interruptibly.
#'
#' The R code answering those calls sees the condition handlers of the code
#' that called `comServe()` (so `suppressMessages(comServe())` quiets it);
#' its warnings are written to the diagnostic log ([logPath()]) rather than
#' left for R to print later. A jump out of a call towards that code (an
#' exiting handler taking a condition, an interrupt) ends the call, and
#' `comServe()` with it.
#'
#' In an R that COM started to serve a class (see `launch` in
#' [registerServer()]), `comServe()` first opens the classes registered so
#' far to clients, and returns as soon as the last client has let go of the
#' last object and lock the session gave out: the script then ends, and R
#' with it. When no client comes at all within the option
#' `QuillServer.clientTimeout` seconds (60 by default; `Inf` waits for
#' ever), as when the client that asked COM gave up, it returns too, with
#' a line in the diagnostic log saying so. A session the user started
#' serves on whoever comes and goes.
#'
#' In an interactive session `comServe()` first says, in a message of
#' class `"QuillServer_message_serving"`, which registered classes and
#' published objects it serves and how to stop it.
#'
#' @family serving
#' @param seconds how long to serve; `Inf` serves until interrupted (or, in
#'   an R that COM started, until the last client has let go).
#' @return `TRUE`, invisibly, when serving ended because the last client let
#'   go; else `FALSE`.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' comServe(0.1)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
comServe <- function(seconds = Inf) {
  if (!is.numeric(seconds) || length(seconds) != 1 || is.na(seconds) || seconds < 0)
    argumentError("seconds", "must be a number of seconds, 0 or more (Inf to serve until interrupted)")
  timeout <- getOption("QuillServer.clientTimeout", 60)
  if (!.packageOptions$QuillServer.clientTimeout$allows(timeout)) optionError("QuillServer.clientTimeout")
  if (rlang::is_interactive() && !launchedByCOM()) announceServing(seconds)
  invisible(servingForeignClients(.Call(R_comServe, seconds, timeout)))
}

# Tells the user at the prompt what comServe() is about to serve, and how
# to stop it.
announceServing <- function(seconds) {
  served <- registeredServers()
  what <- c(if (length(served$classes)) paste("the classes", paste(served$classes, collapse = ", ")),
            if (length(served$published)) paste("the published objects", paste(served$published, collapse = ", ")))
  if (length(what) == 0) what <- "no registered class or published object, only the objects clients hold"
  text <- sprintf("comServe() serves %s%s; press Esc or Ctrl-C to stop", paste(what, collapse = " and "),
                  if (is.finite(seconds)) sprintf(" for %g seconds", seconds) else "")
  signalNotice(text, "QuillServer_message_serving", FALSE)
}

# Runs expr, a native step during which foreign clients' calls are served
# with the handlers of the R code around in view, with their warnings
# logged. Its error handler ends the call being served when an error comes
# (and declines any other error), so that no call needs a handler of its
# own.
servingForeignClients <- function(expr) {
  withCallingHandlers(expr, warning = logServerWarning,
                      error = function(e) .Call(R_failServedCall, e))
}
