#' How the package's objects print
#'
#' Every object of the package prints as what it is rather than as a bare
#' pointer or a slot dump, and `format()` gives the same text as a string.
#'
#' * A **server handle** (what [comObject()], [definitionServer()],
#'   [environmentServer()], [functionServer()] and [s4Server()] return, of
#'   class `"COMServer"`) shows its native class, its name when it has one of
#'   its own, its kind, its reference count and its members; `released` once
#'   its final `Release` has freed it. Environment, function-list and S4
#'   servers also say that their functions receive the client's arguments last
#'   first.
#' * An **R-held `VARIANT`** ([variant()], [rToVariant()],
#'   [twoDimensionalArray()], of class `"heldVARIANT"`) and a
#'   [VARIANT holder][VARIANT-class] show their `VARTYPE` and value:
#'   `<VARIANT VT_I2 7>`; an array its element type and dimensions, a
#'   by-reference `VARIANT` the value it points to.
#' * **References** ([COMIDispatch][COMUnknown-class], `"COMUnknown"`,
#'   [VARIANTReference][VARIANTReference-class]) show their class and what
#'   they reach: one of the package's servers by its name or kind, another
#'   object by the name of its type when its type information tells it,
#'   else by the interface's address; or the client's variable.
#' * **Typed numbers** ([COMTypedNumbers]): a `"COMDate"` as a date (with the
#'   time of day when it has one), a `"COMCurrency"` with four decimals, a
#'   `"COMDecimal"` as its number, an `"HResult"` as its name and hexadecimal
#'   code.
#'
#' @param x the object.
#' @param ... ignored.
#' @return `format()`: a character vector (one string per element for typed
#'   numbers). `print()`: `x`, invisibly.
#' @name printing
#' @aliases show,COMUnknown-method show,VARIANT-method
#'   show,COMCurrency-method show,COMDate-method
#'   show,COMDecimal-method show,HResult-method show,SCOMErrorInfo-method
#'   show,ITypeLib-method
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' calc <- comObject(methods = list(add = function(x, y) x + y),
#'                   properties = list(precision = 2L))
#' calc
#' comRelease(calc)
#' calc
#' variant(7L, "VT_I2")
#' variant(matrix(1:6, 2), "VT_ARRAY|VT_I4")
#' new("COMDate", 45000.5)
#' new("COMCurrency", 12.5)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
NULL

# An external pointer's address as text ("(nil)" for a null one).
pointerText <- function(ptr) sub("^<pointer: (.*)>$", "\\1", format.default(ptr))

# A status code in the form messages use: "E_FAIL (0x80004005)".
statusText <- function(code) {
  name <- comErrorName(code)
  hex <- hexCode(code)
  if (is.na(name)) hex else sprintf("%s (%s)", name, hex)
}

# Eight hexadecimal digits of a 32-bit status, signed or unsigned; an
# integer NA stands for 0x80000000.
hexCode <- function(code) {
  value <- if (is.na(code) && is.integer(code)) -2147483648 else as.numeric(code)
  if (value < 0) value <- value + 4294967296
  sprintf("0x%04X%04X", as.integer(value %/% 65536), as.integer(value %% 65536))
}

# What a VARIANT holds, from its variantInfo(), without the type.
variantValueText <- function(info) {
  if (!is.null(info$elementType)) {
    if (length(info$dims) == 0) return("null array")
    return(paste(info$dims, collapse = "x"))
  }
  if ("target" %in% names(info)) {
    if (is.null(info$target)) return("-> null")
    return(paste("->", variantText(info$target)))
  }
  if ("pointer" %in% names(info))
    return(if (is.null(info$pointer)) "null" else info$pointer)
  value <- info$value
  switch(info$typeName,
         VT_BSTR = if (is.null(value)) "null" else encodeString(value, quote = "\""),
         VT_BOOL = if (value == 0L) "FALSE" else if (value == -1L) "TRUE" else format(value),
         VT_ERROR = , VT_HRESULT = statusText(value),
         if (is.null(value)) character() else format(value, digits = 15))
}

variantText <- function(info) {
  paste(c(info$typeName, variantValueText(info)), collapse = " ")
}

#' @rdname printing
#' @export
format.heldVARIANT <- function(x, ...) {
  if (identical(pointerText(x), "(nil)")) return("<VARIANT: not valid (from another session)>")
  sprintf("<VARIANT %s>", variantText(variantInfo(x)))
}

#' @rdname printing
#' @export
print.heldVARIANT <- function(x, ...) {
  cat(format(x), "\n", sep = "")
  invisible(x)
}

# The S4 classes: format() gives one string per object, or per element of
# a typed number; show() prints it.

#' @rdname printing
#' @export
format.VARIANT <- function(x, ...) {
  if (identical(pointerText(x@ref), "(nil)")) return("<VARIANT holder: not valid>")
  sprintf("<VARIANT holder %s>", variantText(variantInfo(x)))
}

#' @rdname printing
#' @export
format.COMUnknown <- function(x, ...) {
  info <- serverInfoOf(x)
  if (!is.null(info)) return(sprintf("<%s: %s>", class(x)[1], serverMessageLabel(info)))
  type <- referenceTypeName(x)
  if (!is.null(type)) return(sprintf("<%s: a \"%s\" object>", class(x)[1], type))
  format.ITypeLib(x)
}

#' @rdname printing
#' @export
format.ITypeLib <- function(x, ...) {
  address <- pointerText(x@ref)
  sprintf("<%s %s>", class(x)[1], if (identical(address, "(nil)")) "null" else address)
}

#' @rdname printing
#' @export
format.VARIANTReference <- function(x, ...) {
  current <- tryCatch(format(value(x)), error = function(e) "no longer valid")
  sprintf("<VARIANTReference %s: %s>", vartypeName(bitwOr(x@type, VARTYPE[["VT_BYREF"]])),
          current)
}

#' @rdname printing
#' @export
format.SCOMErrorInfo <- function(x, ...) {
  sprintf("<SCOMErrorInfo %s from \"%s\": %s>", statusText(x@status), x@source, x@description)
}

# An OLE Automation date: whole days since 30 December 1899, and the
# fraction's size the time of day, also for dates before then (-1.25 is
# 29 December 1899, 06:00).
#' @rdname printing
#' @export
format.COMDate <- function(x, ...) {
  milliseconds <- round(daysSince1899(x) * 86400000)
  at <- .POSIXct(milliseconds %/% 1000 - 25569 * 86400, tz = "UTC")
  withTime <- any(milliseconds %% 86400000 != 0, na.rm = TRUE)
  text <- format(at, if (withTime) "%Y-%m-%d %H:%M:%S" else "%Y-%m-%d", tz = "UTC")
  # Milliseconds only where some date has them.
  if (any(milliseconds %% 1000 != 0, na.rm = TRUE))
    text <- ifelse(is.na(text), text, sprintf("%s.%03d", text, as.integer(milliseconds %% 1000)))
  shapedLike(text, x)
}

#' @rdname printing
#' @export
format.COMCurrency <- function(x, ...) shapedLike(formatC(as.numeric(x), format = "f", digits = 4), x)

#' @rdname printing
#' @export
format.COMDecimal <- function(x, ...) shapedLike(format(as.numeric(x), digits = 15), x)

#' @rdname printing
#' @export
format.HResult <- function(x, ...) shapedLike(vapply(as.numeric(x), statusText, ""), x)

# The text of each element of x, with x's dimensions and names.
shapedLike <- function(text, x) {
  dim(text) <- dim(x)
  if (is.null(dim(x))) names(text) <- names(x) else dimnames(text) <- dimnames(x)
  text
}

# Typed numbers print like the vectors they are, under a header of their
# class; the other classes print their one line.
for (cls in c("COMDate", "COMCurrency", "COMDecimal", "HResult"))
  setMethod("show", cls, function(object) {
    cat("<", class(object)[1], ">\n", sep = "")
    print(noquote(format(object)))
  })

for (cls in c("VARIANT", "COMUnknown", "ITypeLib", "SCOMErrorInfo"))
  setMethod("show", cls, function(object) cat(format(object), sep = "\n"))

rm(cls)
