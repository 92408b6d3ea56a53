# Arrays of two or more dimensions as R matrices and arrays, on request, and
# data frames as spreadsheet ranges.

blank <- variant(NULL, "VT_EMPTY")

# A spreadsheet's Range("A1:B3").Value: dimension 1 the rows, both from 1.
range <- function(cells, rows) variant(matrix(cells, rows), "VT_ARRAY|VT_VARIANT", lbound = 1L)

test_that("under the option, an array arrives as an R array with dim", {
  cube <- array(1:24, c(2, 3, 4))
  cases <- list(
    list(v = variant(matrix(1:6, 2), "VT_ARRAY|VT_I4"), expect = matrix(1:6, 2)),
    list(v = variant(matrix(c(0.5, 2), 1), "VT_ARRAY|VT_R8"), expect = matrix(c(0.5, 2), 1)),
    list(v = variant(cube, "VT_ARRAY|VT_I2"), expect = cube),
    list(v = variant(matrix(c("a", "b"), 2), "VT_ARRAY|VT_BSTR"), expect = matrix(c("a", "b"), 2)),
    # Cells of one type make a typed matrix, blanks and #N/A being NA.
    list(v = variant(matrix(list(1, blank, 3, variant(-2146826246, "VT_ERROR")), 2), "VT_ARRAY|VT_VARIANT"),
         expect = matrix(c(1, NA, 3, NA), 2)),
    list(v = variant(matrix(list(TRUE, FALSE), 1), "VT_ARRAY|VT_VARIANT"), expect = matrix(c(TRUE, FALSE), 1)),
    list(v = variant(matrix(list(blank, blank), 2), "VT_ARRAY|VT_VARIANT"), expect = matrix(NA, 2, 1)),
    # Cells of several types make a list matrix, a blank cell NA there too.
    list(v = variant(matrix(list(1, "a", NULL, 2L), 2), "VT_ARRAY|VT_VARIANT"),
         expect = matrix(list(1, "a", NA, 2L), 2)),
    # An empty dimension, and elements that are arrays themselves.
    list(v = variant(matrix(numeric(0), 0, 3), "VT_ARRAY|VT_R8"), expect = matrix(numeric(0), 0, 3)),
    list(v = variant(matrix(list(variant(1:2, "VT_ARRAY|VT_I4"), "z"), 1), "VT_ARRAY|VT_VARIANT"),
         expect = matrix(list(1:2, "z"), 1))
  )
  withArrays("matrix", expectNoLeaks(local(for (case in cases) {
    got <- withGcTorture(variantToR(case$v))
    expect_identical(got, case$expect, label = deparse(case$expect)[1])
  })))
  # One dimension is a vector either way, and the default is nested lists.
  withArrays("matrix", expect_identical(variantToR(variant(1:3, "VT_ARRAY|VT_I4")), 1:3))
  expect_identical(variantToR(cases[[1]]$v),
                   structure(list(list(1L, 2L), list(3L, 4L), list(5L, 6L)), arrayDims = 2:3))
})

test_that("typed numbers make typed arrays, and lower bounds other than 0 are kept", {
  withArrays("matrix", {
    dates <- variantToR(variant(matrix(c(45292, 45293), 1), "VT_ARRAY|VT_DATE", lbound = c(1L, 5L)))
    expect_s4_class(dates, "COMDate")
    expect_identical(dim(dates), c(1L, 2L))
    expect_identical(attr(dates, "lbound"), c(1L, 5L))
    expect_identical(as.Date(dates[1, 2]), as.Date("2024-01-02"))
    # Dates and numbers in one range never merge.
    mixed <- variantToR(range(list(variant(45292, "VT_DATE"), 42), 1))
    expect_type(mixed, "list")
    expect_s4_class(mixed[[1, 1]], "COMDate")
    # twoDimensionalArray() sends a range back with the bounds it came with.
    back <- variantInfo(twoDimensionalArray(variantToR(range(list(1, 2, 3, 4), 2))))
    expect_identical(back[c("typeName", "dims", "lbounds")],
                     list(typeName = "VT_ARRAY|VT_R8", dims = c(2L, 2L), lbounds = c(1L, 1L)))
  })
  tooHigh <- structure(matrix(1:4, 2), lbound = c(0L, .Machine$integer.max))
  expect_error(twoDimensionalArray(tooHigh), "does not give dimension 2 a lower bound that fits a LONG",
               fixed = TRUE)
})

test_that("a matrix-mode server receives a spreadsheet's range as a matrix, others by the option", {
  seen <- NULL
  grab <- function(x) {
    seen <<- x
    TRUE
  }
  inner <- range(list(1, 2), 1)
  matrixServer <- comObject(methods = list(take = grab, cellsShape = function() dim(cells),
                                           ownConversion = function() is.list(variantToR(inner))),
                            properties = list(cells = NULL), arrays = "matrix")
  listServer <- comObject(methods = list(take = grab), arrays = "lists")
  optionServer <- comObject(methods = list(take = grab))
  on.exit(lapply(list(matrixServer, listServer, optionServer), comRelease))
  cells <- range(list(1.5, blank, 3, 4, "x", blank), 2)

  comCall(matrixServer, "take", cells)
  expect_identical(seen, structure(matrix(list(1.5, NA, 3, 4, "x", NA), 2), lbound = c(1L, 1L)))
  numbers <- range(list(1.5, blank, 3, 4), 2)
  comCall(matrixServer, "take", numbers)
  expect_identical(seen, structure(matrix(c(1.5, NA, 3, 4), 2), lbound = c(1L, 1L)))
  comSet(matrixServer, "cells", .value = numbers)
  expect_identical(comCall(matrixServer, "cellsShape"), c(2L, 2L))

  # The server's own setting beats the option; the option decides otherwise.
  withArrays("matrix", {
    comCall(listServer, "take", numbers)
    expect_identical(seen, structure(list(list(1.5, NA), list(3, 4)), arrayDims = c(2L, 2L),
                                     lbound = c(1L, 1L)))
    comCall(optionServer, "take", numbers)
    expect_identical(dim(seen), c(2L, 2L))
  })
  comCall(optionServer, "take", numbers)
  expect_type(seen, "list")
  expect_null(dim(seen))
  # Only the arguments: the method's own conversions follow the option.
  expect_true(comCall(matrixServer, "ownConversion"))
})

test_that("a by-reference argument is read in its server's shape", {
  obj <- comObject(methods = list(sum = byReference(function(x) {
    cells <- value(x)
    value(x) <- 0
    sum(cells, na.rm = TRUE)
  }, "x")), arrays = "matrix")
  on.exit(comRelease(obj))
  variable <- variant(range(list(1, blank, 3, 4), 2), "VT_BYREF|VT_VARIANT")
  expect_identical(comCall(obj, "sum", variable), 8)
  expect_identical(variantInfo(variable)$target$value, 0)
})

test_that("a setting that names no shape is refused", {
  expect_error(comObject(arrays = "matrices"), "`arrays` must be \"matrix\", \"lists\" or NULL",
               fixed = TRUE)
  withArrays("grid", expect_error(variantToR(variant(matrix(1:4, 2), "VT_ARRAY|VT_I4")),
                                  "QuillServer.arrays must be \"lists\" or \"matrix\"", fixed = TRUE))
  # One dimension needs no shape, so the option is not read.
  withArrays("grid", expect_identical(variantToR(variant(1:2, "VT_ARRAY|VT_I4")), 1:2))
})

test_that("a data frame is sent as a range with a header row", {
  frame <- data.frame(item = c("pen", "ink"), count = c(3L, NA), price = c(1.5, 2),
                      paid = c(TRUE, NA), kind = factor(c("a", NA)),
                      day = as.Date(c("2024-01-01", NA)))
  frame$extra <- list(1, "x")
  info <- variantInfo(withGcTorture(dataFrameArray(frame)))
  expect_identical(info[c("typeName", "dims", "lbounds")],
                   list(typeName = "VT_ARRAY|VT_VARIANT", dims = c(3L, 7L), lbounds = c(0L, 0L)))
  cells <- matrix(info$elements, 3)
  expect_identical(vapply(cells[1, ], `[[`, "", "value"), names(frame))
  expect_identical(vapply(cells[2, ], `[[`, "", "typeName"),
                   c("VT_BSTR", "VT_I4", "VT_R8", "VT_BOOL", "VT_BSTR", "VT_DATE", "VT_R8"))
  expect_identical(vapply(cells[3, ], `[[`, "", "typeName"),
                   c("VT_BSTR", "VT_NULL", "VT_R8", "VT_NULL", "VT_NULL", "VT_NULL", "VT_BSTR"))
  expect_identical(cells[[2, 5]]$value, "a")
  expect_identical(cells[[2, 6]]$value, 45292)
  # A client reads it back as the table it is.
  withArrays("matrix", {
    back <- variantToR(dataFrameArray(frame[1:3], header = FALSE))
    expect_identical(back, matrix(list("pen", "ink", 3L, NA, 1.5, 2), 2))
  })
  expect_identical(variantInfo(dataFrameArray(frame[0, 1:2]))$dims, c(1L, 2L))
  expect_error(dataFrameArray(list(a = 1)), "`x` must be a data frame", fixed = TRUE)
  withMatrix <- data.frame(a = 1:2)
  withMatrix$m <- matrix(1:4, 2)
  expect_error(dataFrameArray(withMatrix), "column 2 has dimensions", fixed = TRUE,
               class = "QuillServer_error_argument")
  expect_error(dataFrameArray(frame, header = NA), "`header` must be TRUE or FALSE", fixed = TRUE)
})

test_that("date-time columns are dates at every row count, POSIXlt as POSIXct", {
  # A POSIXlt has 9 fields in UTC and 11 in a zone of its own: a column of
  # as many rows passed for a list of fields.
  cases <- expand.grid(rows = c(1L, 9L, 11L), tz = c("UTC", "Europe/Paris"),
                       stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    rows <- cases$rows[k]
    label <- paste(rows, cases$tz[k])
    instants <- as.POSIXct("2024-03-01 12:30:00", tz = cases$tz[k]) + 86400 * seq_len(rows)
    instants[rows] <- NA
    ct <- data.frame(when = instants)
    lt <- data.frame(n = seq_len(rows))
    lt$when <- as.POSIXlt(instants)
    lt$n <- NULL
    expected <- variantInfo(dataFrameArray(ct, header = FALSE))$elements
    expect_identical(vapply(expected, `[[`, "", "typeName"),
                     c(rep("VT_DATE", rows - 1), "VT_NULL"), label = label)
    got <- variantInfo(withGcTorture(dataFrameArray(lt, header = FALSE)))
    expect_identical(got$dims, c(rows, 1L), label = label)
    expect_identical(got$elements, expected, label = label)
  }
})

test_that("a column without a value a row is refused, whatever its class", {
  columns <- list(numbers = 1:2, strings = c("a", "b", "c", "d"),
                  times = as.POSIXlt(Sys.time() + 1:9))
  for (name in names(columns)) {
    frame <- structure(list(a = 1:3, b = columns[[name]]), class = "data.frame", row.names = 1:3)
    expect_error(dataFrameArray(frame),
                 sprintf("column 2 has %d values for 3 rows", length(columns[[name]])),
                 fixed = TRUE, class = "QuillServer_error_argument", label = name)
  }
})
