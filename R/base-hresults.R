#' Symbolic names of COM status codes
#'
#' The library's table of `HRESULT` codes, so that R code can refer to a COM
#' status by its name (`"E_FAIL"`, `"DISP_E_EXCEPTION"`) rather than by its
#' number, and find the name of a number it was given.
#'
#' @family low-level names
#' @return A named numeric vector of 243 codes: the 25 success codes first
#'   (`S_OK` to `VIEW_S_ALREADY_FROZEN`), then the failure codes (`E_UNEXPECTED`
#'   to `VIEW_E_DRAW`). Each code is read as a signed 32-bit integer, so every
#'   failure code is negative: `E_FAIL` is -2147467259.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' codes <- comErrorCodes()
#' codes[["E_FAIL"]]
#' # The name of a status that a COM call returned
#' names(codes)[codes == -2147352567]
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
comErrorCodes <- function() .Call(R_createCOMErrorCodes)

# The code of a symbolic name, as the signed 32-bit integer COM passes.
hresultCode <- function(name) as.integer(comErrorCodes()[[name]])

# The text of a COM status code for a message: the platform's own text for it,
# else its symbolic name, else "OLE error 0x" with its eight hexadecimal digits.
# `hr` is one whole number, signed (-2147467259) or as the unsigned 32-bit
# pattern (0x80004005); an integer NA stands for 0x80000000.
scodeString <- function(hr) .Call(R_getScodeString, hr)
