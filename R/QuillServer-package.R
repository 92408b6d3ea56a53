#' QuillServer: serve COM Automation clients from R functions
#'
#' The package turns R functions into COM server objects that implement
#' `IUnknown` and `IDispatch`. A client's name lookups and calls become R
#' calls, and values cross between `VARIANT`s and R values both ways.
#'
#' Trace lines go to the diagnostic log: see [logPath()].
#' The package's examples, tests and vignette set `QUILL_LOG_DIR` to the
#' session's temporary folder while they run, and put the setting back
#' after, so that they write nothing under the home directory; do the same
#' (with `Sys.setenv(QUILL_LOG_DIR = tempdir())`) wherever a session must
#' leave no files behind.
#'
#' @keywords internal
#' @useDynLib QuillServer, .registration = TRUE
#' @importFrom methods .hasSlot callNextMethod existsMethod getGeneric getGenerics is new
#'   prototype representation setClass setGeneric setMethod setReplaceMethod show slot slotNames
"_PACKAGE"
