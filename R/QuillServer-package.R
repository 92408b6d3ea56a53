#' QuillServer: serve COM Automation clients from R functions
#'
#' The package turns R functions into COM server objects that implement
#' `IUnknown` and `IDispatch`. A client's name lookups and calls become R
#' calls, and values cross between `VARIANT`s and R values both ways.
#'
#' Trace lines go to the diagnostic log: see [logPath()].
#'
#' @keywords internal
#' @useDynLib QuillServer, .registration = TRUE
#' @import methods
"_PACKAGE"
