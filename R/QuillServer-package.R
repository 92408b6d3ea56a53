#' QuillServer: serve COM Automation clients from R functions
#'
#' The package turns R functions into COM server objects that implement
#' `IUnknown` and `IDispatch`. A client's name lookups and calls become R
#' calls, and values cross between `VARIANT`s and R values both ways.
#'
#' Trace lines go to the diagnostic log, `C:\Quill.err` (or
#' `C:\Quill_server.err` when that cannot be opened). Where the drive does not
#' exist, the package's platform layer maps `C:\` to the folder named by the
#' environment variable `QUILL_DRIVE_C`, else to
#' `${XDG_STATE_HOME:-~/.local/state}/QuillServer`.
#'
#' @keywords internal
#' @useDynLib QuillServer, .registration = TRUE
#' @import methods
"_PACKAGE"
