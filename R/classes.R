#' COM reference classes
#'
#' A COM interface pointer that reaches R lives in a reference object: its
#' slot `ref` holds an external pointer whose address is the interface, and
#' the object owns one reference count, given back when R collects it or when
#' R exits. `"COMIDispatch"` objects carry `IDispatch` pointers (the client
#' verbs can call them); `"COMUnknown"` objects carry other interfaces.
#'
#' @family low-level names
#' @slot ref external pointer to the interface.
#' @name COMUnknown-class
#' @aliases COMIDispatch-class
#' @exportClass COMUnknown COMIDispatch
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' obj <- definitionServer(function(...) NULL, function(names) rep(-1L, length(names)))
#' ref <- comQueryInterface(obj, "{00020400-0000-0000-C000-000000000046}")
#' is(ref, "COMIDispatch")
#' comRelease(obj)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
setClass("COMUnknown", representation(ref = "externalptr"))
setClass("COMIDispatch", contains = "COMUnknown")

#' Typed numbers
#'
#' Numbers that keep their COM type on the way through R: a currency amount
#' (`"COMCurrency"`), an OLE Automation date (`"COMDate"`, days since
#' 30 December 1899, the fraction being the time of day), a decimal
#' (`"COMDecimal"`) and a status code (`"HResult"`). They are numbers, so R
#' code computes with them; the first three go back to a client with their
#' own `VARIANT` type. An array of them (`VT_ARRAY|VT_DATE`, or `VARIANT`s
#' that are all dates) arrives as one vector of its class.
#'
#' Subsetting with `[` and `[[`, `c()` of values of one class, `rep()` and
#' `format()` keep the class (and `format()` the dimensions and names), so
#' that a vector of dates stays a vector of dates. `c()` of different classes
#' gives plain numbers. All four extend the virtual class `"COMTypedNumber"`,
#' which extends `"numeric"`.
#'
#' A typed number of more than one element travels as an array of its type
#' (`VT_ARRAY|VT_CY`, ...); one holding `NA` as an array of `VARIANT`s, `NA`
#' being a missing value ([conversions]). A value its type cannot hold is an
#' R error, such as "currency value out of range": currency runs to
#' 922337203685477.5807 either way, dates from 1 January 100 to 31 December
#' 9999, decimals to 96 bits.
#'
#' `as.Date()` gives the calendar day of each `"COMDate"`, `as.POSIXct()` the
#' instant whose wall-clock time in the time zone `tz` (by default the
#' session's) the date shows: clients read dates as local times. Both first
#' round the date to the millisecond, the platform's resolution, as
#' `format()` does, so that a date-time sent to a client and read back is
#' `==` to itself. R's own `"Date"` and `"POSIXct"` values travel as
#' `VT_DATE` the same way, so no `"COMDate"` is needed to send them.
#'
#' @family values
#' @param x a `"COMDate"`; for the methods, a typed number.
#' @param tz the time zone whose wall clock the dates show.
#' @param i,j,drop,exact as for vectors.
#' @param ... not used by `as.Date()` and `as.POSIXct()`; further values for
#'   `c()` and `rep()`'s arguments.
#' @name COMTypedNumbers
#' @aliases COMCurrency-class COMDate-class COMDecimal-class HResult-class
#'   COMTypedNumber-class [,COMTypedNumber-method [[,COMTypedNumber-method
#'   c,COMTypedNumber-method rep,COMTypedNumber-method
#' @exportClass COMTypedNumber COMCurrency COMDate COMDecimal HResult
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' price <- new("COMCurrency", c(12.5, 3))
#' price * 2
#' price[1]
#' noon <- new("COMDate", 2.5) # noon on 1 January 1900
#' as.Date(noon)
#' as.POSIXct(noon, tz = "UTC")
#' c(noon, noon + 1)
#' variantInfo(rToVariant(as.Date("2024-01-01")))$value # 45292
#' variantToR(rToVariant(as.Date(c("2024-01-01", "2024-06-01"))))
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
setClass("COMTypedNumber", representation("VIRTUAL"), contains = "numeric")
setClass("COMCurrency", contains = "COMTypedNumber")
setClass("COMDate", contains = "COMTypedNumber")
setClass("COMDecimal", contains = "COMTypedNumber")
setClass("HResult", contains = "COMTypedNumber")

# `values`, numbers, as typed numbers of the class of `like`, keeping their
# shape and names.
asClassOf <- function(values, like) {
  kept <- attributes(values)[intersect(names(attributes(values)), c("dim", "dimnames", "names"))]
  values <- as.numeric(values)
  attributes(values) <- c(kept, list(class = class(like)))
  asS4(values)
}

#' @rdname COMTypedNumbers
#' @exportMethod [
setMethod("[", "COMTypedNumber", function(x, i, j, ..., drop = TRUE) {
  asClassOf(callNextMethod(), x)
})

#' @rdname COMTypedNumbers
#' @exportMethod [[
setMethod("[[", "COMTypedNumber", function(x, i, j, ..., exact = TRUE) {
  asClassOf(callNextMethod(), x)
})

#' @rdname COMTypedNumbers
#' @exportMethod c
setMethod("c", "COMTypedNumber", function(x, ...) {
  parts <- list(x, ...)
  values <- unlist(lapply(parts, as.numeric))
  sameClass <- all(vapply(parts, function(p) is.null(p) || identical(class(p), class(x)), NA))
  if (sameClass) asClassOf(values, x) else values
})

#' @rdname COMTypedNumbers
#' @exportMethod rep
setMethod("rep", "COMTypedNumber", function(x, ...) {
  asClassOf(rep(as.numeric(x), ...), x)
})

# Days counted straight on from 30 December 1899, from OLE Automation dates,
# which before that day count whole days back but the time of day forward
# (-1.25 is 29 December 1899, 06:00), rounded to the millisecond, the
# platform's resolution: what format(), as.Date() and as.POSIXct() show.
daysSince1899 <- function(x) {
  x <- as.numeric(x)
  whole <- trunc(x)
  days <- ifelse(x < 0, whole + abs(x - whole), x)
  round(days * 86400000) / 86400000
}

#' @rdname COMTypedNumbers
#' @export
as.Date.COMDate <- function(x, ...) {
  structure(floor(daysSince1899(x)) - 25569, class = "Date")
}

#' @rdname COMTypedNumbers
#' @export
as.POSIXct.COMDate <- function(x, tz = "", ...) {
  # The wall-clock fields of each date, read in tz; the milliseconds are
  # added to the whole seconds after, so that the instant is exact.
  milliseconds <- round(daysSince1899(x) * 86400000) - 25569 * 86400000
  wholeSeconds <- floor(milliseconds / 1000)
  wall <- as.POSIXlt(.POSIXct(wholeSeconds, tz = "UTC"))
  at <- ISOdatetime(wall$year + 1900, wall$mon + 1, wall$mday, wall$hour, wall$min, wall$sec,
                    tz = tz)
  .POSIXct(as.numeric(at) + (milliseconds - wholeSeconds * 1000) / 1000, tz = tz)
}

#' VARIANT holders
#'
#' A `VARIANT` that has no plain R counterpart (an omitted optional argument
#' arrives as a `VT_ERROR`, for instance) reaches R as a holder that owns a
#' private copy of it: slot `ref` is an external pointer to the copy, slot
#' `kind` its `VARTYPE`.
#'
#' @family low-level names
#' @slot ref external pointer to the held copy.
#' @slot kind the `VARTYPE`, an integer.
#' @name VARIANT-class
#' @aliases CurrencyVARIANT-class DateVARIANT-class
#' @exportClass VARIANT CurrencyVARIANT DateVARIANT
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' # What a method receives for an optional argument the client left out
#' holder <- variantToR(variant(NULL, "VT_ERROR"))
#' holder
#' variantInfo(holder)$value
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
setClass("VARIANT", representation(ref = "externalptr", kind = "integer"))
setClass("CurrencyVARIANT", contains = "VARIANT")
setClass("DateVARIANT", contains = "VARIANT")

#' COM error information
#'
#' The error information a COM object published for a failed call: its
#' source, its description and the call's status code.
#'
#' @family low-level names
#' @slot source,description character.
#' @slot status numeric status code.
#' @name SCOMErrorInfo-class
#' @exportClass SCOMErrorInfo
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' new("SCOMErrorInfo", source = "Sheet", description = "Out of range",
#'     status = -2147352567)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
setClass("SCOMErrorInfo", representation(source = "character", description = "character",
                                         status = "numeric"))

#' Type-library references
#'
#' @family low-level names
#' @slot ref external pointer to the `ITypeLib` interface.
#' @name ITypeLib-class
#' @exportClass ITypeLib
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' new("ITypeLib") # a reference that carries no interface yet
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
setClass("ITypeLib", representation(ref = "externalptr"))
