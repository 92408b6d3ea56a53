#' The package's COM object registry
#'
#' The keys (an object's pointer as text) of the COM objects recorded in the
#' package's registry.
#'
#' @return a character vector of keys.
#' @export
#' @examples
#' comRegistered()
comRegistered <- function() .quillState$registry
