# A client session against R servers, the way a spreadsheet macro drives an
# Automation object: each line shows the macro statement, what the client
# received and, where it matters, the VARIANT type it arrived as.
suppressMessages(library(QuillServer))

# ---- the servers: plain R --------------------------------------------------

# A class a macro creates by name: every CreateObject("Budget.Sheet") calls
# the factory for a new server.
newSheet <- function() comObject(
  methods = list(
    add = function(x, y) x + y,
    sum = function(values) sum(unlist(values)),
    times = function(rows, columns) twoDimensionalArray(outer(seq_len(rows), seq_len(columns))),
    divide = byReference(function(a, b, remainder) {
      if (is(remainder, "VARIANTReference")) value(remainder) <- a %% b
      a %/% b
    }, "remainder"),
    payday = function(day) new("COMDate", day + 14),
    withTax = function(price) new("COMCurrency", round(price * 1.2, 4)),
    ratio = function(a, b) {
      if (b == 0) stop("cannot divide ", a, " by zero")
      a / b
    },
    month = function(i) {
      if (i < 1 || i > 12) COMStop("Subscript out of range", 9L)
      month.name[i]
    },
    summary = function(values) {
      values <- unlist(values)
      list(count = length(values), mean = mean(values), range = range(values))
    }),
  properties = list(title = "Budget 2024"))
invisible(registerServer("Budget.Sheet", newSheet, description = "Budget sheet"))

counter <- environmentServer(function() {
  n <- 0L
  list(bump = function(by) n <<- n + by, total = function() n)
})

# ---- the client: what a macro would write ----------------------------------

# The answer as a macro would see it, and the VARIANT type it came as; a
# two-dimensional array row by row.
describe <- function(raw) {
  info <- variantInfo(raw)
  text <- function(v) {
    switch(v$typeName,
           VT_DATE = format(as.Date(v$value, origin = "1899-12-30")),
           VT_DISPATCH = "<object>",
           VT_BSTR = sprintf("\"%s\"", v$value),
           format(v$value))
  }
  shown <- if (is.null(info$elements)) {
    text(info)
  } else {
    cells <- vapply(info$elements, text, "")
    if (length(info$dims) == 2) {
      rows <- apply(matrix(cells, info$dims[1]), 1, paste, collapse = " ")
      paste(rows, collapse = " / ")
    } else {
      paste(cells, collapse = ", ")
    }
  }
  sprintf("%s  (%s)", shown, info$typeName)
}

# Calls the member as the macro statement says: lookup, then Invoke with
# the arguments stored last first; prints the statement and the answer.
macro <- function(statement, obj, name, ..., kind = "method") {
  args <- list(...)
  answer <- tryCatch({
    raw <- comInvoke(obj, comIDs(obj, name), c(kind, "get"), rev(args), raw = TRUE)
    describe(raw$value)
  }, COMError = function(e) {
    number <- if (is.na(e$name)) format(e$code) else e$name
    sprintf("Err.Number %s, Err.Description \"%s\"", number, e$detail)
  })
  cat(sprintf("%-42s ' %s\n", statement, answer))
}

cat("Creating the server by name\n")
sheet <- comCreate("Budget.Sheet")
cat(sprintf("%-42s ' %s\n", "Set sheet = CreateObject(\"Budget.Sheet\")", class(sheet)))

cat("\nMethods with arguments\n")
macro("x = sheet.Add(1, 2)", sheet, "Add", 1, 2)
macro("x = sheet.ADD(10, 20)", sheet, "ADD", 10, 20)
macro("x = counter.Bump(5)", counter, "bump", 5L)
macro("x = counter.Total", counter, "total")

cat("\nProperties\n")
macro("x = sheet.Title", sheet, "Title", kind = "get")
comSet(sheet, "Title", .value = "Budget 2025")
cat(sprintf("%-42s ' %s\n", "sheet.Title = \"Budget 2025\"", "done (DISPATCH_PROPERTYPUT)"))
macro("x = sheet.title", sheet, "title", kind = "get")

cat("\nA by-reference output argument\n")
remainder <- variant(0L, "VT_BYREF|VT_I4") # Dim remainder As Long
macro("q = sheet.Divide(17, 5, remainder)", sheet, "Divide", 17L, 5L, remainder)
cat(sprintf("%-42s ' %d\n", "x = remainder", variantInfo(remainder)$target$value))

cat("\nArrays both ways\n")
macro("x = sheet.Sum(Array(1.5, 2.5, 3))", sheet, "Sum", c(1.5, 2.5, 3))
macro("x = sheet.Sum(Range(\"A1:B2\").Value)", sheet, "Sum",
      variant(matrix(c(1, 2, 3, 4), 2), "VT_ARRAY|VT_VARIANT", lbound = 1L))
macro("Range(\"A1:C2\").Value = sheet.Times(2, 3)", sheet, "Times", 2L, 3L)

cat("\nA date and a currency value keep their types\n")
macro("x = sheet.Payday(#2024-03-01#)", sheet, "Payday",
      variant(as.numeric(as.Date("2024-03-01")) + 25569, "VT_DATE"))
macro("x = sheet.WithTax(CCur(9.99))", sheet, "WithTax", variant(9.99, "VT_CY"))

cat("\nAn R error reaches the macro as an error with R's message; COMStop() sets its number\n")
macro("x = sheet.Ratio(1, 0)", sheet, "Ratio", 1, 0)
macro("x = sheet.Month(13)", sheet, "Month", 13)

cat("\nA returned named list is an object\n")
stats <- comCall(sheet, "Summary", c(4, 8, 15, 16, 23, 42))
cat(sprintf("%-42s ' %s\n", "Set stats = sheet.Summary(values)", class(stats)))
macro("x = stats.Count", stats, "Count", kind = "get")
macro("x = stats.Mean", stats, "Mean", kind = "get")
macro("x = stats.Range", stats, "Range", kind = "get")

rm(stats, sheet)
invisible(gc())
invisible(comRelease(counter))
unregisterServer("Budget.Sheet")

# Where the trace lines went.
cat("\nThe diagnostic log of this session:", logPath(), "\n")
