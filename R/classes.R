#' COM reference classes
#'
#' A COM interface pointer that reaches R lives in a reference object: its
#' slot `ref` holds an external pointer whose address is the interface, and
#' the object owns one reference count, given back when R collects it or when
#' R exits. `"COMIDispatch"` objects carry `IDispatch` pointers (the client
#' verbs can call them); `"COMUnknown"` objects carry other interfaces.
#'
#' @slot ref external pointer to the interface.
#' @name COMUnknown-class
#' @aliases COMIDispatch-class
#' @exportClass COMUnknown COMIDispatch
#' @examples
#' \dontshow{Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' obj <- definitionServer(function(...) NULL, function(names) rep(-1L, length(names)))
#' ref <- comQueryInterface(obj, "{00020400-0000-0000-C000-000000000046}")
#' is(ref, "COMIDispatch")
#' comRelease(obj)
setClass("COMUnknown", representation(ref = "externalptr"))
setClass("COMIDispatch", contains = "COMUnknown")

#' Typed numbers
#'
#' Numbers that keep their COM type on the way through R: a currency amount
#' (`"COMCurrency"`), an OLE Automation date (`"COMDate"`, days since
#' 30 December 1899, the fraction being the time of day), a decimal
#' (`"COMDecimal"`) and a status code (`"HResult"`). They are numbers, so R
#' code computes with them; the first three go back to a client with their
#' own `VARIANT` type.
#'
#' A typed number of more than one element travels as an array of its type
#' (`VT_ARRAY|VT_CY`, ...). A value its type cannot hold is an R error, such
#' as "currency value out of range": currency runs to 922337203685477.5807
#' either way, dates from 1 January 100 to 31 December 9999, decimals to 96
#' bits.
#'
#' `as.Date()` gives the calendar day of each `"COMDate"`, `as.POSIXct()` the
#' instant whose wall-clock time in the time zone `tz` (by default the
#' session's) the date shows: clients read dates as local times. R's own
#' `"Date"` and `"POSIXct"` values travel as `VT_DATE` the same way, so no
#' `"COMDate"` is needed to send them.
#'
#' @param x a `"COMDate"`.
#' @param tz the time zone whose wall clock the dates show.
#' @param ... not used.
#' @name COMTypedNumbers
#' @aliases COMCurrency-class COMDate-class COMDecimal-class HResult-class
#' @exportClass COMCurrency COMDate COMDecimal HResult
#' @examples
#' \dontshow{Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' price <- new("COMCurrency", 12.5)
#' price * 2
#' noon <- new("COMDate", 2.5) # noon on 1 January 1900
#' as.Date(noon)
#' as.POSIXct(noon, tz = "UTC")
#' variantInfo(rToVariant(as.Date("2024-01-01")))$value # 45292
setClass("COMCurrency", contains = "numeric")
setClass("COMDate", contains = "numeric")
setClass("COMDecimal", contains = "numeric")
setClass("HResult", contains = "numeric")

# Days counted straight on from 30 December 1899, from OLE Automation dates,
# which before that day count whole days back but the time of day forward
# (-1.25 is 29 December 1899, 06:00).
daysSince1899 <- function(x) {
  x <- as.numeric(x)
  whole <- trunc(x)
  ifelse(x < 0, whole + abs(x - whole), x)
}

#' @rdname COMTypedNumbers
#' @export
as.Date.COMDate <- function(x, ...) {
  structure(floor(daysSince1899(x)) - 25569, class = "Date")
}

#' @rdname COMTypedNumbers
#' @export
as.POSIXct.COMDate <- function(x, tz = "", ...) {
  # The wall-clock fields of each date, read in tz.
  wall <- as.POSIXlt(.POSIXct((daysSince1899(x) - 25569) * 86400, tz = "UTC"))
  ISOdatetime(wall$year + 1900, wall$mon + 1, wall$mday, wall$hour, wall$min, wall$sec, tz = tz)
}

#' VARIANT holders
#'
#' A `VARIANT` that has no plain R counterpart (an omitted optional argument
#' arrives as a `VT_ERROR`, for instance) reaches R as a holder that owns a
#' private copy of it: slot `ref` is an external pointer to the copy, slot
#' `kind` its `VARTYPE`.
#'
#' @slot ref external pointer to the held copy.
#' @slot kind the `VARTYPE`, an integer.
#' @name VARIANT-class
#' @aliases CurrencyVARIANT-class DateVARIANT-class
#' @exportClass VARIANT CurrencyVARIANT DateVARIANT
#' @examples
#' \dontshow{Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' # What a method receives for an optional argument the client left out
#' holder <- variantToR(variant(NULL, "VT_ERROR"))
#' holder
#' variantInfo(holder)$value
setClass("VARIANT", representation(ref = "externalptr", kind = "integer"))
setClass("CurrencyVARIANT", contains = "VARIANT")
setClass("DateVARIANT", contains = "VARIANT")

#' COM error information
#'
#' The error information a COM object published for a failed call: its
#' source, its description and the call's status code.
#'
#' @slot source,description character.
#' @slot status numeric status code.
#' @name SCOMErrorInfo-class
#' @exportClass SCOMErrorInfo
#' @examples
#' new("SCOMErrorInfo", source = "Sheet", description = "Out of range",
#'     status = -2147352567)
setClass("SCOMErrorInfo", representation(source = "character", description = "character",
                                         status = "numeric"))

#' Type-library references
#'
#' @slot ref external pointer to the `ITypeLib` interface.
#' @name ITypeLib-class
#' @exportClass ITypeLib
#' @examples
#' new("ITypeLib") # a reference that carries no interface yet
setClass("ITypeLib", representation(ref = "externalptr"))
