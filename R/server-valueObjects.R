# The servers that createCOMObject() (in contract.R, since the library calls it
# by name) makes for R values without a VARIANT form.

# The new server for obj, or NULL for a value that has no object form.
objectFor <- function(obj) {
  if (isS4(obj)) return(s4Object(obj))
  if (is.data.frame(obj)) return(tableObject(obj))
  if (is.factor(obj)) return(factorObject(obj))
  if (inherits(obj, c("Date", "POSIXt"))) return(dateObject(obj))
  # A matrix or array travels as an array of as many dimensions.
  if (length(dim(obj)) >= 2L) return(NULL)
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
  nRow <- nrow(x)
  nCol <- ncol(x)
  columnNames <- colnames(x)
  cells <- matrix(list(), nRow, nCol)
  for (j in seq_len(nCol)) cells[, j] <- as.list(plainValues(x[[j]]))
  value <- function(row, column) {
    if (missing(row)) return(twoDimensionalArray(cells))
    i <- checkedIndex(row, nRow, "row")
    if (missing(column)) return(unname(cells[i, ]))
    j <- if (is.character(column)) match(tolower(column), tolower(columnNames)) else column
    oneOrAll(cells[i, checkedIndex(j, nCol, "column", column)])
  }
  fixed <- list(Rows = nRow, Columns = nCol, Names = columnNames)
  taken <- tolower(c("Value", names(fixed)))
  usable <- !is.na(columnNames) & nzchar(columnNames) & !tolower(columnNames) %in% taken &
    !duplicated(tolower(columnNames))
  columns <- lapply(which(usable), function(j) oneOrAll(plainValues(x[[j]])))
  names(columns) <- columnNames[usable]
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
