#' Make a COM object for an R value that has no VARIANT form
#'
#' The library calls `createCOMObject()` for named lists, classed values and
#' matrices that an R method returns or passes to a client. It answers a new
#' server object's handle, or any other value to decline, in which case the
#' value travels as a plain value (an array or a scalar).
#'
#' @param obj the R value.
#' @return a server handle, or `NULL` to decline.
#' @export
#' @examples
#' createCOMObject(1:3)
createCOMObject <- function(obj) {
  NULL
}
