comErrorCondition <- function(msg, code, call = NULL) {
  structure(class = c("COMError", "error", "condition"),
            list(message = msg, call = call, code = code, name = comErrorName(code)))
}

# The symbolic name of a status code (an integer NA stands for 0x80000000),
# or NA.
comErrorName <- function(code) {
  if (length(code) != 1 || !is.numeric(code)) return(NA_character_)
  value <- if (is.na(code) && is.integer(code)) -2147483648 else as.numeric(code)
  if (!is.na(value) && value > 2147483647) value <- value - 4294967296
  codes <- comErrorCodes()
  names(codes)[match(value, codes)]
}

#' @rdname COMStop
#' @param e a `"COMError"` condition.
#' @export
conditionCode <- function(e) e$code
