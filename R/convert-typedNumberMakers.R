#' Make typed numbers
#'
#' `comDate()`, `comCurrency()` and `comDecimal()` make the [COMTypedNumbers]
#' that go to a client as `VT_DATE`, `VT_CY` and `VT_DECIMAL`. `comDate()`
#' takes R's `"Date"` and `"POSIXct"` values (converted as the library
#' converts them for a client: the wall-clock time in the session's time
#' zone) or numbers of days since 30 December 1899; the others take numbers.
#' Names and dimensions are kept. A value the type cannot hold is refused
#' when it is sent, as for any typed number.
#'
#' @family values
#' @param x the values.
#' @return A `"COMDate"`, `"COMCurrency"` or `"COMDecimal"` vector.
#' @seealso [COMTypedNumbers] for computing with them.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' comDate(as.Date("2024-01-01"))   # 45292
#' comDate(2.5)                      # noon on 1 January 1900
#' comCurrency(c(price = 12.5))
#' comDecimal(0.1)
#' variantInfo(rToVariant(comCurrency(3)))$typeName
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
comDate <- function(x) {
  if (inherits(x, c("Date", "POSIXct"))) {
    days <- vapply(seq_along(x), function(i) as.numeric(variantToR(rToVariant(x[i]))), 0)
    return(typedNumber("COMDate", days, x))
  }
  typedNumber("COMDate", checkedNumbers(x, "must be dates (\"Date\", \"POSIXct\") or numbers of days"), x)
}

#' @rdname comDate
#' @export
comCurrency <- function(x) typedNumber("COMCurrency", checkedNumbers(x, "must be numbers"), x)

#' @rdname comDate
#' @export
comDecimal <- function(x) typedNumber("COMDecimal", checkedNumbers(x, "must be numbers"), x)

checkedNumbers <- function(x, problem, call = sys.call(-1L)) {
  if (!is.numeric(x) || is.object(x)) argumentError("x", problem, call)
  as.numeric(x)
}

# The numbers as a typed number of `class`, shaped and named like `like`.
typedNumber <- function(class, numbers, like) {
  value <- new(class, numbers)
  attributes(value) <- c(attributes(value), attributes(like)[intersect(names(attributes(like)), c("names", "dim", "dimnames"))])
  value
}
