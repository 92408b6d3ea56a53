#' The package's COM object registry
#'
#' The keys (an object's pointer as text) of the COM objects recorded in the
#' package's registry.
#'
#' @return a character vector of keys.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' comRegistered()
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
comRegistered <- function() .quillState$registry
