#' VARTYPE codes
#'
#' The type codes of OLE Automation `VARIANT`s, by their platform names, and
#' the flags that combine with them (`VT_VECTOR`, `VT_ARRAY`, `VT_BYREF`).
#' [variant()] and [variantInfo()] speak these codes; `vartypeCode()` turns a
#' name such as `"VT_BYREF|VT_I4"` into its number and `vartypeName()` a
#' number into its name.
#'
#' @family low-level names
#' @format A named integer vector.
#' @param type a number, or a name made of `VARTYPE` names joined by `"|"`.
#' @param code `VARTYPE` numbers.
#' @return `vartypeCode()`: an integer; `vartypeName()`: a string for each
#'   code, with the base type as a number when it has no name (`NA` for an
#'   `NA` code).
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' VARTYPE[["VT_BSTR"]]
#' vartypeCode("VT_ARRAY|VT_VARIANT")
#' vartypeName(16387L)
#' vartypeName(c(3L, 8L, 0x2000L + 12L))
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
VARTYPE <- c(
  VT_EMPTY = 0L, VT_NULL = 1L, VT_I2 = 2L, VT_I4 = 3L, VT_R4 = 4L, VT_R8 = 5L,
  VT_CY = 6L, VT_DATE = 7L, VT_BSTR = 8L, VT_DISPATCH = 9L, VT_ERROR = 10L,
  VT_BOOL = 11L, VT_VARIANT = 12L, VT_UNKNOWN = 13L, VT_DECIMAL = 14L,
  VT_I1 = 16L, VT_UI1 = 17L, VT_UI2 = 18L, VT_UI4 = 19L, VT_I8 = 20L,
  VT_UI8 = 21L, VT_INT = 22L, VT_UINT = 23L, VT_VOID = 24L, VT_HRESULT = 25L,
  VT_PTR = 26L, VT_SAFEARRAY = 27L, VT_CARRAY = 28L, VT_USERDEFINED = 29L,
  VT_LPSTR = 30L, VT_LPWSTR = 31L, VT_RECORD = 36L, VT_INT_PTR = 37L,
  VT_UINT_PTR = 38L, VT_FILETIME = 64L, VT_BLOB = 65L, VT_STREAM = 66L,
  VT_STORAGE = 67L, VT_STREAMED_OBJECT = 68L, VT_STORED_OBJECT = 69L,
  VT_BLOB_OBJECT = 70L, VT_CF = 71L, VT_CLSID = 72L, VT_VERSIONED_STREAM = 73L,
  VT_VECTOR = 0x1000L, VT_ARRAY = 0x2000L, VT_BYREF = 0x4000L
)

# Flags in the order their names are written.
.vartypeFlags <- VARTYPE[c("VT_BYREF", "VT_ARRAY", "VT_VECTOR")]

#' @rdname VARTYPE
#' @export
vartypeCode <- function(type) vartypeOf(type, sys.call())

# The code of a VARTYPE number or name; its errors come from `call`.
vartypeOf <- function(type, call) {
  if (is.numeric(type) && length(type) == 1 && !is.na(type)) return(as.integer(type))
  if (!is.character(type) || length(type) != 1)
    argumentError("type", "must be a VARTYPE number or name", call)
  parts <- trimws(strsplit(type, "|", fixed = TRUE)[[1]])
  unknown <- parts[!parts %in% names(VARTYPE)]
  if (length(unknown) > 0)
    argumentError("type", paste("has unknown VARTYPE names:", paste(unknown, collapse = ", ")), call)
  Reduce(bitwOr, VARTYPE[parts], 0L)
}

#' @rdname VARTYPE
#' @export
vartypeName <- function(code) {
  if (!is.numeric(code) || any(!is.na(code) & (code < 0 | code > 0xFFFF | code != round(code))))
    argumentError("code", "must hold VARTYPE numbers: whole numbers from 0 to 65535")
  vapply(as.integer(code), oneVartypeName, "", USE.NAMES = FALSE)
}

oneVartypeName <- function(code) {
  if (is.na(code)) return(NA_character_)
  flags <- names(.vartypeFlags)[bitwAnd(code, .vartypeFlags) != 0L]
  base <- bitwAnd(code, 0xFFFL)
  baseName <- names(VARTYPE)[match(base, VARTYPE)]
  if (is.na(baseName)) baseName <- as.character(base)
  paste(c(flags, baseName), collapse = "|")
}

#' Make a VARIANT of an exact type
#'
#' `variant()` makes an R-held `VARIANT` of exactly the type asked for: the
#' value a client would receive when a server method returns it or passes it
#' on (the library hands such a `VARIANT` over as it is), or an argument
#' crafted for a test. The result is an external pointer that owns the
#' `VARIANT`; R frees it when the pointer is collected.
#'
#' * Numbers (`"VT_I1"` to `"VT_UI8"`, `"VT_INT"`, `"VT_UINT"`, `"VT_R4"`,
#'   `"VT_R8"`, `"VT_CY"`, `"VT_DATE"`, `"VT_DECIMAL"`) take one number,
#'   converted by the platform's own rules (a value out of range is an error).
#'   An integer `NA` gives `VT_I4` -2147483648.
#' * `"VT_BOOL"` takes `TRUE` or `FALSE` (`VARIANT_TRUE` is -1), or a number
#'   stored as it is.
#' * `"VT_BSTR"` takes one string, or `NULL` for a null `BSTR`.
#' * `"VT_DISPATCH"` and `"VT_UNKNOWN"` take a `"COMIDispatch"` or
#'   `"COMUnknown"` reference, or `NULL` for a null pointer.
#' * `"VT_ERROR"` takes a status code; `NULL` gives `DISP_E_PARAMNOTFOUND`,
#'   the code of an omitted optional argument.
#' * `"VT_EMPTY"`, `"VT_NULL"` and every type that has no value here (such as
#'   `"VT_VARIANT"` alone or `"VT_VECTOR|VT_I4"`) take `NULL` and are made
#'   with their type code alone.
#' * `"VT_ARRAY|"` with an element type takes a vector or a list; a matrix or
#'   array gives an array of as many dimensions, in R's element order.
#'   `lbound` gives the lower bound of each dimension (recycled). Elements of
#'   `"VT_ARRAY|VT_VARIANT"` are converted as [rToVariant()] would, so a list
#'   of `variant()`s gives their exact types (a by-reference one gives the
#'   value it points to). `NULL` gives a null `SAFEARRAY`
#'   pointer.
#' * `"VT_BYREF|"` with a type makes a by-reference `VARIANT` that points to
#'   storage of its own holding `value` made as that type, or into `value`
#'   when it is a `variant()` of that type; `"VT_BYREF|VT_VARIANT"` points to
#'   a `VARIANT` holding `value` converted (or a copy of `value` when it is a
#'   `variant()`: a by-reference one makes a chain, as a script host passes
#'   a variable that holds a reference), `NULL` a `VT_EMPTY` one, the
#'   out-argument a callee writes to. For the other types `NULL` gives a
#'   null by-reference pointer. What a client's call writes is seen with
#'   `variantInfo()`.
#'
#' @family values
#' @param value the R value.
#' @param type a `VARTYPE` number or name (see [VARTYPE]), for example
#'   `"VT_I2"` or `"VT_BYREF|VT_I4"`.
#' @param lbound lower bounds of an array's dimensions.
#' @return An R-held `VARIANT` (an external pointer).
#' @seealso [variantInfo()] to look inside, [variantToR()] for what R code
#'   receives from it.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' variantInfo(variant(3, "VT_I2"))$value
#' variantInfo(variant(12.3456, "VT_CY"))$value
#' str(variantInfo(variant(c(2.5, 3), "VT_ARRAY|VT_R8", lbound = 1L))[c("dims", "lbounds")])
#' variantInfo(variant("abc", "VT_BYREF|VT_BSTR"))$target$value
#' # a script host's variable holding a fixed-size array
#' fixed <- variant(variant(list(1, 2), "VT_BYREF|VT_ARRAY|VT_VARIANT"), "VT_BYREF|VT_VARIANT")
#' variantInfo(fixed)$target$typeName
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
variant <- function(value = NULL, type, lbound = 0L) {
  code <- vartypeOf(type, sys.call())
  byref <- VARTYPE[["VT_BYREF"]]
  if (bitwAnd(code, byref) == 0L)
    return(withArgument(.Call(R_variant, value, code, as.integer(lbound)), "value", sys.call()))
  base <- bitwAnd(code, bitwNot(byref))
  pointsToValue <- is.null(value) || base == VARTYPE[["VT_VARIANT"]] ||
    typeof(value) == "externalptr"
  target <- if (pointsToValue) value else variant(value, base, lbound)
  .Call(R_variantByRef, target, code)
}

#' Describe a VARIANT exactly
#'
#' A plain list of what a `VARIANT` holds: `type` and `typeName`, then by
#' type `value` (numbers as R numbers; a `VT_BOOL` as its 16-bit integer; a
#' `VT_ERROR` or `VT_HRESULT` as its status code; a string, with `length` its
#' length in characters, `NULL` for a null `BSTR`), `pointer` for an
#' interface (its address as text, `NULL` for a null pointer), `scale` and
#' `sign` for a decimal. An array gives `elementType`, `dims`, `lbounds` and
#' `elements`, the description of each element in R's order (dimension 1
#' fastest). A by-reference `VARIANT` gives `target`, the description of the
#' value it points to (`NULL` for a null pointer).
#'
#' @family values
#' @param v an R-held `VARIANT` ([variant()], [rToVariant()]) or a `VARIANT`
#'   holder (class `"VARIANT"`).
#' @return A named list.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' str(variantInfo(variant("hello", "VT_BSTR")))
#' variantInfo(rToVariant(TRUE))$value
#' sapply(variantInfo(rToVariant(list(1, "a")))$elements, `[[`, "typeName")
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
variantInfo <- function(v) {
  nameTypes(withArgument(.Call(R_variantInfo, v), "v", sys.call()))
}

# Puts the name of each type code after it, through elements and targets.
nameTypes <- function(info) {
  if (is.null(info)) return(NULL)
  named <- list()
  for (field in names(info)) {
    value <- info[[field]]
    if (field == "elements" && !is.null(value)) value <- lapply(value, nameTypes)
    if (field == "target") value <- nameTypes(value)
    named[field] <- list(value)
    if (field == "type") named$typeName <- vartypeName(value)
    if (field == "elementType") named$elementTypeName <- vartypeName(value)
  }
  named
}

#' Convert between VARIANTs and R values as the library does
#'
#' `variantToR()` converts a copy of a `VARIANT` the way a client's argument
#' reaches an R method: numbers, strings and booleans become R vectors,
#' dates, currency and decimals typed numbers ([COMTypedNumbers]), arrays
#' vectors or nested lists, and types without an R form a `VARIANT` holder.
#' A by-reference `VT_I4`, `VT_R8` or `VT_BOOL` becomes a live reference (see
#' [VARIANTReference][VARIANTReference-class]) that is valid only during the call:
#' give `FUN` to work with it, as a method would. `rToVariant()` converts an R
#' value the way a method's result reaches the client.
#'
#' Both write their trace lines to the diagnostic log. With the option
#' `QuillServer.variantArrays` set to `TRUE` (see [variantArrays()]),
#' vectors travel as arrays of `VARIANT`s.
#'
#' @family low-level names
#' @param v an R-held `VARIANT` or a `VARIANT` holder.
#' @param FUN `NULL`, or a function called with the converted value while the
#'   call's references are valid; its result is returned.
#' @param x any R value.
#' @return `variantToR()`: the R value (or `FUN`'s result); `rToVariant()`: a
#'   new R-held `VARIANT`.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' variantToR(variant(-5, "VT_I2"))
#' variantToR(variant(c(1, 2, 3), "VT_ARRAY|VT_I4"))
#' v <- variant(7L, "VT_BYREF|VT_I4")
#' variantToR(v, function(ref) {
#'   value(ref) <- value(ref) * 6L
#'   value(ref)
#' })
#' variantInfo(v)$target$value
#' variantInfo(rToVariant(c(a = 1)))$typeName
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
variantToR <- function(v, FUN = NULL) {
  checkVariant(v)
  if (is.null(FUN)) return(withArgument(.Call(R_variantToR, v, NULL), "v", sys.call()))
  FUN <- match.fun(FUN)
  .Call(R_variantToR, v, FUN)
}

#' @rdname variantToR
#' @export
rToVariant <- function(x) {
  withArgument(.Call(R_rToVariant, x), "x", sys.call())
}

# An R-held VARIANT or a VARIANT holder.
checkVariant <- function(v, call = sys.call(-1L)) {
  if (!inherits(v, "heldVARIANT") && !is(v, "VARIANT"))
    argumentError("v", "must be an R-held VARIANT (from variant() or rToVariant()) or a VARIANT holder",
                  call)
}

#' Arrays that script hosts can index
#'
#' R vectors longer than one element reach clients as typed arrays
#' (`VT_ARRAY|VT_R8`, `VT_ARRAY|VT_BSTR`, ...), the fast path. VBScript and
#' JScript can index, bound and enumerate only arrays of `VARIANT`s: turn the
#' switch on when serving them, and every vector (and matrix made with
#' [twoDimensionalArray()]) travels as `VT_ARRAY|VT_VARIANT` instead. The
#' switch is the option `QuillServer.variantArrays`.
#'
#' @family values
#' @param on `TRUE` to send arrays of `VARIANT`s, `FALSE` for typed arrays;
#'   left out, the setting is only asked.
#' @return The setting in force: with `on`, the previous one, invisibly.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' old <- variantArrays(TRUE)
#' variantInfo(rToVariant(c(1.5, 2)))$typeName
#' variantArrays(old)
#' variantInfo(rToVariant(c(1.5, 2)))$typeName
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
variantArrays <- function(on) {
  old <- isTRUE(getOption("QuillServer.variantArrays"))
  if (missing(on)) return(old)
  if (!is.logical(on) || length(on) != 1 || is.na(on)) argumentError("on", "must be TRUE or FALSE")
  options(QuillServer.variantArrays = isTRUE(on))
  invisible(old)
}

#' A two-dimensional array from a matrix
#'
#' Makes the `SAFEARRAY` a client receives when a method returns the result:
#' dimension 1 runs over the matrix's rows, dimension 2 over its columns,
#' both from 0, or from the lower bounds in the matrix's attribute
#' `"lbound"` (which a client's array brings to a server that receives
#' matrices, see [comObject()]). A matrix returned as it is travels the same
#' way (an array of more dimensions with all of them, see [conversions]);
#' `twoDimensionalArray()` makes the `VARIANT` ahead, to keep or to look
#' into with [variantInfo()]. A list matrix gives an array of
#' `VARIANT`s with each element converted, and so does a matrix holding `NA`,
#' each `NA` a missing value ([conversions]); a matrix of dates, currency or
#' decimals ([COMTypedNumbers], R's `"Date"`) an array of that type.
#'
#' @family values
#' @param x a matrix (of an array with more dimensions, only the first two
#'   extents are used).
#' @return An R-held `VARIANT`.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' info <- variantInfo(twoDimensionalArray(matrix(1:6, nrow = 2)))
#' info$typeName
#' info$dims
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
twoDimensionalArray <- function(x) {
  if (length(dim(x)) < 2) argumentError("x", "must be a matrix")
  withArgument(.Call(R_create2DArray, x), "x", sys.call())
}

#' A spreadsheet range from a data frame
#'
#' Makes the two-dimensional array of `VARIANT`s a spreadsheet stores into a
#' range (`Range("A1").Resize(rows, columns).Value = obj.Table()` in a
#' macro): a header row of the column names, then one row per row of the
#' data frame, each cell its column's type (`VT_R8`, `VT_I4`, `VT_BOOL`,
#' `VT_BSTR`; a factor's label, dates and date-times (`POSIXct` or
#' `POSIXlt`) as `VT_DATE`, currency as `VT_CY`), and
#' `NA` as a missing value ([conversions]). Both dimensions count from 0.
#'
#' @family values
#' @param x a data frame.
#' @param header `TRUE` for a first row of column names.
#' @return An R-held `VARIANT` of type `VT_ARRAY|VT_VARIANT`.
#' @seealso [twoDimensionalArray()] for a matrix.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' frame <- data.frame(item = c("pen", "ink"), price = c(1.5, NA),
#'                     day = as.Date(c("2024-01-01", "2024-01-02")))
#' range <- dataFrameArray(frame)
#' range
#' # What a client reads, here through a server that receives matrices
#' echo <- comObject(methods = list(echo = function(x) x), arrays = "matrix")
#' comCall(echo, "echo", range)
#' comRelease(echo)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
dataFrameArray <- function(x, header = TRUE) {
  if (!is.data.frame(x)) argumentError("x", "must be a data frame")
  if (!is.logical(header) || length(header) != 1 || is.na(header))
    argumentError("header", "must be TRUE or FALSE")
  rows <- nrow(x)
  call <- sys.call()
  columns <- lapply(seq_along(x), function(j) rangeColumn(x[[j]], j, rows, call))
  .Call(R_dataFrameArray, columns, as.character(names(x)), rows, header)
}

# Column j of a data frame of `rows` rows as dataFrameArray() writes it: a
# factor as its labels, a POSIXlt as the date-times it stands for.
rangeColumn <- function(column, j, rows, call) {
  # length() counts a POSIXlt's date-times, not the fields of its list.
  if (!is.null(dim(column)) || length(column) != rows) {
    has <- if (is.null(dim(column))) sprintf("%d values for %d rows", length(column), rows)
           else "dimensions"
    argumentError("x", sprintf("must have columns of one value a row: column %d has %s", j, has),
                  call)
  }
  if (is.factor(column)) as.character(column)
  else if (inherits(column, "POSIXlt")) as.POSIXct(column)
  else column
}

#' How values cross between COM clients and R
#'
#' Every argument a client passes to a server method reaches R through one
#' conversion, and the method's result goes back through another. The
#' toolkit ([variant()], [variantInfo()], [variantToR()], [rToVariant()])
#' applies both to values of your own.
#'
#' @family values
#' @section From VARIANT to R:
#' | `VARIANT` | R value |
#' |---|---|
#' | `VT_EMPTY` | `NULL`, an unset value (inside an array, `NA`: see Missing values) |
#' | `VT_NULL` | `NA` |
#' | `VT_I1`, `VT_I2`, `VT_I4`, `VT_INT` | integer; -2147483648, whose bits are R's integer `NA`, is the double -2147483648 (an array holding it a double vector), and goes back as that number |
#' | `VT_UI1`, `VT_UI2`, `VT_UI4`, `VT_UINT`, `VT_R4`, `VT_R8`, `VT_I8` | double |
#' | `VT_CY`, `VT_DATE`, `VT_DECIMAL` | `"COMCurrency"`, `"COMDate"` (see [as.Date.COMDate()]), `"COMDecimal"` ([COMTypedNumbers]) |
#' | `VT_HRESULT` | `"HResult"` holding the status code |
#' | `VT_BSTR` | a string (`""` for a null `BSTR`); one holding a NUL character is an error naming the argument (or result) and element, since R strings cannot hold NUL |
#' | `VT_BOOL` | `TRUE` for any non-zero value, else `FALSE` |
#' | `VT_DISPATCH`, `VT_UNKNOWN` | a `"COMIDispatch"` or `"COMUnknown"` reference, `NULL` for a null pointer |
#' | arrays | one-dimensional: a vector when the elements are single values of one basic type and class (typed numbers a vector of their class), blanks (`VT_EMPTY`), `VT_NULL` and `#N/A` (`VT_ERROR` 0x800A07FA) among them being `NA` (all of them missing: logical `NA`s), else a list (where they are `NA` too); of more dimensions: nested lists, the last dimension outermost, with the array's extents in the attribute `"arrayDims"` (so that, handed back, they go back as the same array), or with the `"matrix"` shape an R array (below) |
#' | by reference `VT_I4`, `VT_R8`, `VT_BOOL` | a [VARIANTReference][VARIANTReference-class], live while the call runs |
#' | other by-reference types (a script host's `VT_VARIANT` variables, chains of them, ...) | the value they point to; a [comObject()] method that asks with [byReference()] gets a reference for every kind |
#' | anything else (`VT_ERROR` for an omitted argument, `#N/A` alone unless the session sends `NA` as `#N/A`, `VT_UI8`, ...) | a [VARIANT holder][VARIANT-class], and a warning of class `"QuillServer_warning_unhandled"` ("Unhandled conversion type 21") to an R caller, the line in the diagnostic log |
#'
#' @section From R to VARIANT:
#' The first rule that fits decides:
#'
#' | R value | `VARIANT` |
#' |---|---|
#' | a [variant()], [rToVariant()] or [twoDimensionalArray()] result, a [VARIANT holder][VARIANT-class] | a copy of it, exactly, whatever its type; of a by-reference one, the value it points to (only a call's own arguments point into R's storage); one restored from a saved session is an error ("... from a saved session") |
#' | a server's handle, a `"COMIDispatch"` reference | `VT_DISPATCH`, the same object, with a count for the client |
#' | a `"COMUnknown"` reference | `VT_UNKNOWN`, the same object, with a count for the client |
#' | `"COMDate"`, `"COMCurrency"`, `"COMDecimal"` | `VT_DATE`, `VT_CY`, `VT_DECIMAL`; more than one number: a `VT_ARRAY` of that type (of `VT_VARIANT` when one is `NA`); `NA` alone: a missing value |
#' | an R `"Date"` or `"POSIXct"` | `VT_DATE` (the wall-clock time in the session's time zone); more than one: a `VT_ARRAY` of `VT_DATE` (of `VT_VARIANT` when one is `NA`); `NA` alone: a missing value |
#' | a matrix or array (a `dim` of two or more extents), whatever its class | a `SAFEARRAY` of as many dimensions, dimension 1 its rows, R's element order the array's, from 0 or from its `"lbound"`: of its element type (dates, currency and decimals of theirs), of `VT_VARIANT` for a list, for a vector holding `NA` (each `NA` a missing value) and with [variantArrays()] |
#' | nested lists that a client's array became (attribute `"arrayDims"`), still of that shape | the same array: `VT_ARRAY` of `VT_VARIANT` of as many dimensions, from its `"lbound"` |
#' | a named list, another classed value | the COM object [createCOMObject()] makes; when it declines, the rules below |
#' | `NULL` or any value of length 0 | `VT_EMPTY` |
#' | a raw vector | a `VT_ARRAY` of `VT_UI1` from 0, also of one byte and for script hosts |
#' | a list, or a vector longer than 1 | a one-dimensional `VT_ARRAY` from 0 of `VT_BOOL`, `VT_I4`, `VT_R8` or `VT_BSTR` by the vector's type, of `VT_VARIANT` for a list (see [variantArrays()] for script hosts) and for a vector holding `NA`, each `NA` a missing value |
#' | `NA` of any type, alone | a missing value: `VT_NULL`, or `#N/A` (below) |
#' | one integer, logical, double or string | `VT_I4`, `VT_BOOL`, `VT_R8` (a `NaN` stays one), `VT_BSTR` |
#' | anything else (complex numbers of any length, functions) | nothing is written: the client's `VARIANT` stays empty |
#'
#' A number its type cannot hold (currency beyond 922337203685477.5807
#' either way, a date outside the years 100 to 9999, a decimal beyond 96
#' bits) is an R error such as "currency value out of range"; so is a value
#' nested more than 1000 lists or arrays deep ("nested too deeply"), in
#' either direction. A client receives them as `DISP_E_EXCEPTION`.
#'
#' @section Missing values:
#' One rule, both ways: R's `NA` is the client's Null, and what stands for a
#' missing value on the client's side is `NA` in R.
#'
#' | | alone | in an array (typed, mixed, of more dimensions) or an array in a list |
#' |---|---|---|
#' | the client's `VT_NULL` | `NA` | `NA` |
#' | the client's `VT_EMPTY` (a blank cell) | `NULL`: an unset variable | `NA` |
#' | the client's `#N/A` (`VT_ERROR` 0x800A07FA) | a `"VARIANT"` holder; `NA` with `options(QuillServer.missing = "#N/A")` | `NA` |
#' | R's `NA` of any type (an `NA` date too) | `VT_NULL`; `#N/A` with `options(QuillServer.missing = "#N/A")` | in a vector, list, matrix or array: a `VT_VARIANT` element holding the same |
#'
#' In an array whose other elements share one basic type, the `NA`s are of
#' that type (a vector); elsewhere they are logical `NA`s. The spreadsheet
#' shows `#N/A` in a cell. A typed by-reference variable cannot take `NA`:
#' storing one there is refused with `DISP_E_TYPEMISMATCH`. No conversion
#' writes to the console: what it cannot convert is a warning to an R caller
#' (class `"QuillServer_warning_unhandled"`, or
#' `"QuillServer_warning_unconverted"` for R values) and a line in the
#' diagnostic log.
#'
#' @section Arrays as R users hold them:
#' With `options(QuillServer.arrays = "matrix")`, or `arrays = "matrix"` for
#' the arguments of one [comObject()], an array of two or more dimensions
#' arrives as an R matrix or array with `dim` (dimension 1 the rows, as a
#' spreadsheet's range has them): typed when its cells share one basic type
#' and class, blanks and `#N/A` as `NA`; a list matrix otherwise. Lower
#' bounds other than 0 are kept in the attribute `"lbound"`, which
#' [twoDimensionalArray()] and every conversion of an R array read back.
#' The default, `"lists"`, gives nested lists that remember the array
#' (`"arrayDims"`): handed back unchanged, they go back as it. An R matrix or
#' array goes to the client as a `SAFEARRAY` of as many dimensions either way.
#' [dataFrameArray()] sends a data frame as a range with a header row.
#'
#' @name conversions
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' variantToR(variant(c(1, 2, 3), "VT_ARRAY|VT_VARIANT"))
#' variantInfo(rToVariant(list(1L, "a")))$elementTypeName
#' variantInfo(rToVariant(as.Date(c("2024-01-01", "2024-01-02"))))$typeName
#' variantInfo(rToVariant(as.raw(c(1, 255))))$typeName
#' try(rToVariant(new("COMCurrency", 1e300)))
#' # Missing values both ways
#' sapply(variantInfo(rToVariant(c(TRUE, NA, FALSE)))$elements, `[[`, "typeName")
#' variantToR(variant(list(1.5, NULL, 3), "VT_ARRAY|VT_VARIANT"))
#' # A range as a matrix
#' old <- options(QuillServer.arrays = "matrix")
#' variantToR(variant(matrix(list(1, NULL, 3, 4), 2), "VT_ARRAY|VT_VARIANT", lbound = 1L))
#' options(old)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
NULL
