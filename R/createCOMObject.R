#' Make a COM object for an R value that has no VARIANT form
#'
#' The library calls `createCOMObject()` for every named list, classed value
#' and matrix that an R method returns to a client or that the R client
#' passes as an argument. It answers a new server object's handle, which the
#' client then owns, or `NULL` to decline, in which case the value travels as
#' a plain value (an array or a scalar). What each value becomes (member
#' names are matched without regard to case, as with [comObject()]):
#'
#' * A list **without names** becomes a [collection()]: `Count`, the default
#'   member `Item(i)` from 1, and `For Each` over its elements.
#' * A **named list** becomes an object whose properties are its elements
#'   (a client reads `rec.Name` and may put it), except that elements that
#'   are functions become methods. Elements whose names are empty, or repeat
#'   an earlier name in another letter case, are left out. Nested named lists
#'   become objects in turn when read.
#' * A **data frame** or a **matrix** becomes a table: the default method
#'   `Value(row, column)` gives the whole table as a two-dimensional array
#'   without arguments (what a spreadsheet takes for a range), a row with
#'   one and a cell with two (rows and columns from 1, a column also by its
#'   name); read-only properties `Rows`, `Columns` and `Names` (the column
#'   names), and for a data frame one read-only property per column (unless
#'   its name is one of those four) giving the column as an array. Factors
#'   appear as their labels, dates and times as COM dates.
#' * A **factor** becomes an object whose default method `Value(i)` gives the
#'   labels (all of them, or the i-th), with the read-only properties
#'   `Levels`, `Codes` and `Count`.
#' * A **`Date`, `POSIXct` or `POSIXlt`** vector becomes an object whose default method
#'   `Value(i)` gives the dates as COM dates (`VT_DATE`, local time), with
#'   `Count`. Return a [COMTypedNumbers] `"COMDate"` to send a date itself.
#' * An **S4 object** becomes a server of the generic functions that have a
#'   method for its class (see [s4Server()]): `obj.area()` calls
#'   `area(object)`. One for which no generic has a method becomes an object
#'   whose read-only properties are its slots.
#' * Any other **classed list** (an S3 object such as a model fit) becomes an
#'   object whose read-only properties are its named elements.
#'
#' It declines the values that already travel faithfully or have no object
#' form: classed atomic vectors other than factors, dates and matrices (such
#' as `"difftime"` or `"AsIs"` values, which travel as their numbers or
#' strings), and the package's own COM references, `VARIANT` holders,
#' `VARIANT` references and `"HResult"` numbers.
#'
#' The library calls the package's own `createCOMObject()`, from its
#' namespace: a function of that name elsewhere does not replace it. To send
#' other objects, return a server (such as a [comObject()]) from the method.
#'
#' @param obj the R value.
#' @param name `NULL`, or the source of the new server's errors (see
#'   [definitionServer()]).
#' @return a server handle, or `NULL` to decline.
#' @export
#' @examples
#' \dontshow{Sys.setenv(QUILL_DRIVE_C = tempdir())}
#' rec <- createCOMObject(list(name = "Ada", born = 1815,
#'                             greet = function(who) paste("Hello,", who)))
#' comGet(rec, "NAME")
#' comCall(rec, "greet", "Grace")
#' comRelease(rec)
#'
#' tab <- createCOMObject(data.frame(x = 1:3, y = c("a", "b", "c")))
#' comGet(tab, "Rows")
#' comCall(tab, "Value", 2, "y")
#' variantInfo(comInvoke(tab, 0L, "get", raw = TRUE)$value)$dims
#' comRelease(tab)
#'
#' createCOMObject(structure(1.5, class = "difftime", units = "secs")) # declined
#'
#' items <- createCOMObject(list("a", "b", "c"), name = "Letters")
#' comGet(items, "Count")
#' comItems(items)
#' comRelease(items)
createCOMObject <- function(obj, name = NULL) {
  checkServerName(name)
  handle <- objectFor(obj)
  if (is.null(handle)) return(NULL)
  nameServer(name, handle)
}

# The new server for obj, or NULL for a value that has no object form.
objectFor <- function(obj) {
  if (isS4(obj)) return(s4Object(obj))
  if (is.data.frame(obj)) return(tableObject(obj))
  if (is.factor(obj)) return(factorObject(obj))
  if (inherits(obj, c("Date", "POSIXt"))) return(dateObject(obj))
  if (length(dim(obj)) == 2L) return(tableObject(obj))
  if (is.list(obj) && is.null(attr(obj, "class")) && !any(nzchar(names(obj))))
    return(collection(obj))
  if (is.list(obj)) return(listObject(obj, writable = is.null(attr(obj, "class"))))
  NULL
}

# Classes of the package whose values travel in their own ways.
.declinedClasses <- c("COMUnknown", "VARIANT", "VARIANTReference", "HResult")

s4Object <- function(obj) {
  if (any(vapply(.declinedClasses, function(cl) is(obj, cl), NA))) return(NULL)
  generics <- s4Generics(obj)
  if (length(generics)) return(s4Server(obj, generics))
  slots <- slotNames(obj)
  values <- lapply(slots, function(s) slot(obj, s))
  names(values) <- slots
  comObject(properties = values, readOnly = slots)
}

# The elements of a list as members; the first of names that differ only in
# case wins.
listObject <- function(obj, writable) {
  elements <- unclass(obj)
  elementNames <- names(elements)
  if (is.null(elementNames)) elementNames <- rep("", length(elements))
  keep <- !is.na(elementNames) & nzchar(elementNames)
  keep[keep] <- !duplicated(tolower(elementNames[keep]))
  elements <- elements[keep]
  isMethod <- vapply(elements, is.function, NA)
  properties <- elements[!isMethod]
  comObject(methods = elements[isMethod], properties = properties,
            readOnly = if (!writable) names(properties) else character())
}

# Days since 30 December 1899 in local time, each a "COMDate".
comDates <- function(x) {
  days <- if (inherits(x, "Date")) {
    as.numeric(x) + 25569
  } else {
    local <- as.POSIXct(format(x, "%Y-%m-%d %H:%M:%OS6"), tz = "UTC")
    as.numeric(local) / 86400 + 25569
  }
  lapply(days, function(d) new("COMDate", d))
}

# A column or vector as it travels inside a table: factors as labels,
# dates as COM dates (a list), other classes dropped.
plainValues <- function(x) {
  if (is.factor(x)) return(as.character(x))
  if (inherits(x, c("Date", "POSIXt"))) return(comDates(x))
  if (is.list(x)) return(unclass(x))
  as.vector(x)
}

# A single element alone, more as they are: one date of a date list is one
# "COMDate".
oneOrAll <- function(values) if (length(values) == 1L) values[[1]] else values

tableObject <- function(x) {
  isFrame <- is.data.frame(x)
  nRow <- nrow(x)
  nCol <- ncol(x)
  columnNames <- colnames(x)
  if (isFrame) {
    cells <- matrix(list(), nRow, nCol)
    for (j in seq_len(nCol)) cells[, j] <- as.list(plainValues(x[[j]]))
  } else {
    cells <- x
    attributes(cells) <- list(dim = c(nRow, nCol))
  }
  value <- function(row, column) {
    if (missing(row)) return(twoDimensionalArray(cells))
    i <- checkedIndex(row, nRow, "row")
    if (missing(column)) return(unname(cells[i, ]))
    j <- if (is.character(column)) match(tolower(column), tolower(columnNames)) else column
    oneOrAll(cells[i, checkedIndex(j, nCol, "column", column)])
  }
  fixed <- list(Rows = nRow, Columns = nCol, Names = columnNames)
  columns <- list()
  if (isFrame) {
    taken <- tolower(c("Value", names(fixed)))
    usable <- !is.na(columnNames) & nzchar(columnNames) & !tolower(columnNames) %in% taken &
      !duplicated(tolower(columnNames))
    columns <- lapply(which(usable), function(j) oneOrAll(plainValues(x[[j]])))
    names(columns) <- columnNames[usable]
  }
  valueObject(value, c(fixed, columns))
}

factorObject <- function(f) {
  labels <- as.character(f)
  value <- function(i) {
    if (missing(i)) return(labels)
    labels[[checkedIndex(i, length(labels), "element")]]
  }
  valueObject(value, list(Levels = levels(f), Codes = as.integer(f), Count = length(f)))
}

dateObject <- function(x) {
  dates <- comDates(x)
  value <- function(i) {
    if (missing(i)) return(oneOrAll(dates))
    dates[[checkedIndex(i, length(dates), "element")]]
  }
  valueObject(value, list(Count = length(dates)))
}

# An object whose default method is `Value`, with read-only properties.
valueObject <- function(value, properties) {
  comObject(methods = list(Value = value), properties = properties,
            readOnly = names(properties), default = "Value")
}

# A client's index from 1 to n, or an R error that names `shown`.
checkedIndex <- function(i, n, what, shown = i) {
  if (length(i) != 1 || is.na(i) || i < 1 || i > n) stop("No such ", what, ": ", shown)
  i
}
