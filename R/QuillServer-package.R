#' QuillServer: serve COM Automation clients from R functions
#'
#' The package turns R functions into COM server objects that implement
#' `IUnknown` and `IDispatch`. A client's name lookups and calls become R
#' calls, and values cross between `VARIANT`s and R values both ways.
#'
#' Trace lines go to the diagnostic log: see [logPath()].
#' The package's examples and tests set `QUILL_LOG_DIR` to the session's
#' temporary folder, so that they write nothing under the home directory; do
#' the same (with `Sys.setenv(QUILL_LOG_DIR = tempdir())` before the first
#' call) wherever a session must leave no files behind.
#'
#' @keywords internal
#' @useDynLib QuillServer, .registration = TRUE
#' @import methods
"_PACKAGE"
