# SAFEARRAYs both ways: the shapes R sees, and the arrays R values become.

toR <- list(
  list(value = list(1L, 2L, 3L), type = "VT_ARRAY|VT_VARIANT", expect = 1:3),
  list(value = list(1L, 2L, 3L), type = "VT_ARRAY|VT_VARIANT", lbound = 1L, expect = 1:3),
  list(value = list(1L, 2L, 3L), type = "VT_ARRAY|VT_VARIANT", lbound = -2L, expect = 1:3),
  list(value = list(1L, 2.5), type = "VT_ARRAY|VT_VARIANT", expect = list(1L, 2.5)),
  list(value = list("a", "b", "c"), type = "VT_ARRAY|VT_VARIANT", expect = c("a", "b", "c")),
  list(value = list(TRUE, FALSE), type = "VT_ARRAY|VT_VARIANT", expect = c(TRUE, FALSE)),
  # Blanks among values of one type are missing values.
  list(value = list(1, NULL), type = "VT_ARRAY|VT_VARIANT", expect = c(1, NA)),
  # Typed arrays give what the same data in a VARIANT array gives.
  list(value = c(1.5, 2), type = "VT_ARRAY|VT_R8", expect = c(1.5, 2)),
  list(value = c(-1, 7), type = "VT_ARRAY|VT_I2", expect = c(-1L, 7L)),
  list(value = 1:3, type = "VT_ARRAY|VT_I4", lbound = 5L, expect = 1:3),
  list(value = c(200, 3), type = "VT_ARRAY|VT_UI1", expect = c(200, 3)),
  list(value = c("x", "y"), type = "VT_ARRAY|VT_BSTR", expect = c("x", "y")),
  list(value = c(TRUE, FALSE), type = "VT_ARRAY|VT_BOOL", expect = c(TRUE, FALSE)),
  list(value = c(1.5, 2.25), type = "VT_ARRAY|VT_CY", expect = new("COMCurrency", c(1.5, 2.25))),
  list(value = c(2, 3), type = "VT_ARRAY|VT_DECIMAL", expect = new("COMDecimal", c(2, 3))),
  list(value = c(2.5, 3), type = "VT_ARRAY|VT_DATE", expect = new("COMDate", c(2.5, 3))),
  list(value = c(-3, 100), type = "VT_ARRAY|VT_I1", expect = c(-3L, 100L)),
  list(value = c(1.5, -2), type = "VT_ARRAY|VT_R4", expect = c(1.5, -2)),
  list(value = c(2^40, -5), type = "VT_ARRAY|VT_I8", expect = c(2^40, -5)),
  list(value = c(4e9, 1), type = "VT_ARRAY|VT_UI4", expect = c(4e9, 1)),
  # An integer NA is stored as its bits, -2147483648, which is a number to
  # a client and so comes back as that number.
  list(value = c(NA, 1L), type = "VT_ARRAY|VT_I4", expect = c(-2147483648, 1)),
  # VARIANT elements of types that give one R type make a vector; of types
  # that give two, a list.
  list(value = list(variant(-2L, "VT_I2"), 3L), type = "VT_ARRAY|VT_VARIANT", expect = c(-2L, 3L)),
  list(value = list(variant(-2L, "VT_I2"), 2.5), type = "VT_ARRAY|VT_VARIANT",
       expect = list(-2L, 2.5)),
  list(value = list("a", NA_character_), type = "VT_ARRAY|VT_VARIANT", expect = c("a", NA)),
  # Empty arrays: a zero-length vector of the elements' R type.
  list(value = integer(0), type = "VT_ARRAY|VT_I4", expect = integer(0)),
  list(value = numeric(0), type = "VT_ARRAY|VT_R8", expect = numeric(0)),
  list(value = numeric(0), type = "VT_ARRAY|VT_UI4", expect = numeric(0)),
  list(value = character(0), type = "VT_ARRAY|VT_BSTR", expect = character(0)),
  list(value = logical(0), type = "VT_ARRAY|VT_BOOL", expect = logical(0)),
  list(value = list(), type = "VT_ARRAY|VT_VARIANT", expect = list()),
  # By reference, and arrays inside arrays.
  list(value = list(1L, 2L), type = "VT_BYREF|VT_ARRAY|VT_VARIANT", expect = 1:2),
  list(value = NULL, type = "VT_BYREF|VT_ARRAY|VT_VARIANT", expect = NULL),
  list(value = list(variant(c(1, 2), "VT_ARRAY|VT_R8"), "z"), type = "VT_ARRAY|VT_VARIANT",
       expect = list(c(1, 2), "z")),
  # Arrays of arrays keep their shape, also when the inner arrays have one
  # type; an inner array of one element counts as a single value.
  list(value = list(c(1, 2), c(3, 4)), type = "VT_ARRAY|VT_VARIANT",
       expect = list(c(1, 2), c(3, 4))),
  list(value = list(c("a", "b"), "c"), type = "VT_ARRAY|VT_VARIANT",
       expect = list(c("a", "b"), "c")),
  list(value = list(variant(7L, "VT_ARRAY|VT_I4"), 8L), type = "VT_ARRAY|VT_VARIANT",
       expect = 7:8),
  # A by-reference element is taken by value.
  list(value = list(variant(5L, "VT_BYREF|VT_I4"), variant(6L, "VT_BYREF|VT_I4")),
       type = "VT_ARRAY|VT_VARIANT", expect = 5:6)
)

test_that("arrays reach R as vectors or lists by their elements' types", {
  expectNoLeaks(local(for (case in toR) {
    lbound <- if (is.null(case$lbound)) 0L else case$lbound
    v <- variant(case$value, case$type, lbound = lbound)
    label <- paste(case$type, deparse(case$value)[1], lbound)
    expect_identical(withGcTorture(variantToR(v)), case$expect, label = label)
  }))
})

test_that("converting an array leaves its elements as they were", {
  v <- variant(list(variant(4L, "VT_I2"), variant(1.5, "VT_R4"), variant(2, "VT_CY")),
               "VT_ARRAY|VT_VARIANT")
  before <- variantInfo(v)
  result <- variantToR(v)
  expect_identical(result[1:2], list(4L, 1.5))
  expect_s4_class(result[[3]], "COMCurrency")
  expect_identical(variantInfo(v), before)
})

test_that("a two-dimensional array is a list over dimension 2 of lists over dimension 1", {
  m <- matrix(1:6, nrow = 2)
  for (type in c("VT_ARRAY|VT_VARIANT", "VT_ARRAY|VT_I4")) {
    for (lbound in list(0L, c(1L, -3L))) {
      result <- withGcTorture(variantToR(variant(m, type, lbound = lbound)))
      expect_length(result, 3)
      for (j in 1:3) {
        expect_identical(result[[j]], list(m[1, j], m[2, j]), label = paste(type, j))
      }
      # The lists remember the array, so that it goes back as it came.
      expect_identical(attributes(result),
                       c(list(arrayDims = 2:3), if (any(lbound != 0)) list(lbound = lbound)))
    }
  }
})

test_that("an array's trace lines come before those of its elements", {
  v <- variant(list(1L, "a"), "VT_ARRAY|VT_VARIANT")
  seen <- observe(variantToR(v))
  expect_identical(seen$log, c("Converting VARIANT to R 8204",
                               "Finishing convertDCOMObjectToR - convert array",
                               convertedLines(3), convertedLines(8)))
})

test_that("an array without a SAFEARRAY cannot be walked", {
  expect_error(variantToR(variant(NULL, "VT_ARRAY|VT_I4")),
               "^`v` is not usable: Can't get the bounds of array: ",
               class = "QuillServer_error_argument")
})

toArray <- list(
  list(x = c(1.5, NaN), type = "VT_ARRAY|VT_R8", values = list(1.5, NaN)),
  list(x = 1:3, type = "VT_ARRAY|VT_I4", values = list(1L, 2L, 3L)),
  list(x = c(TRUE, FALSE), type = "VT_ARRAY|VT_BOOL", values = list(-1L, 0L)),
  list(x = c("a", "NA"), type = "VT_ARRAY|VT_BSTR", values = list("a", "NA"))
)

test_that("vectors become one-dimensional typed arrays from 0", {
  expectNoLeaks(local(for (case in toArray) {
    info <- variantInfo(withGcTorture(rToVariant(case$x)))
    label <- deparse(case$x)
    expect_identical(info$typeName, case$type, label = label)
    expect_identical(info$dims, length(case$x), label = label)
    expect_identical(info$lbounds, 0L, label = label)
    expect_identical(elementValues(info), case$values, label = label)
  }))
})

test_that("big vectors make the round trip whole, again on memory that freed ones held", {
  # Each large enough for memory of its own both ways, with lengths that
  # leave ragged ends to the block copies.
  cases <- list(
    list(x = as.numeric(seq_len(1e6)) / 3, back = identity),
    list(x = c(NA, seq_len(2^19 + 2)), back = identity),
    list(x = rep(c(TRUE, NA, FALSE), 2^18 + 1), back = identity),
    list(x = as.raw(seq_len(3e6 + 1) %% 256), back = as.numeric),
    list(x = as.list(seq_len(3e5 + 7) / 7), back = unlist)
  )
  expectNoLeaks(local(for (pass in 1:2) {
    for (case in cases) {
      label <- sprintf("%s of %d, pass %d", typeof(case$x), length(case$x), pass)
      expect_identical(variantToR(rToVariant(case$x)), case$back(case$x), label = label)
    }
    gc()
  }))
})

test_that("a list becomes an array of VARIANTs, nested lists nested arrays", {
  info <- variantInfo(withGcTorture(rToVariant(list(1, "a", list(2, 3)))))
  expect_identical(info$typeName, "VT_ARRAY|VT_VARIANT")
  expect_identical(elementTypes(info), c("VT_R8", "VT_BSTR", "VT_ARRAY|VT_VARIANT"))
  expect_identical(elementValues(info)[1:2], list(1, "a"))
  expect_identical(elementValues(info$elements[[3]]), list(2, 3))
})

test_that("the VARIANT-array switch sends vectors as arrays of VARIANTs", {
  old <- variantArrays(TRUE)
  on.exit(variantArrays(old))
  expect_false(old)
  cases <- list(list(x = c(1.5, 2), types = c("VT_R8", "VT_R8")),
                list(x = c("a", "b"), types = c("VT_BSTR", "VT_BSTR")),
                list(x = c(TRUE, FALSE), types = c("VT_BOOL", "VT_BOOL")),
                list(x = 1:2, types = c("VT_I4", "VT_I4")))
  for (case in cases) {
    info <- variantInfo(withGcTorture(rToVariant(case$x)))
    expect_identical(info$typeName, "VT_ARRAY|VT_VARIANT")
    expect_identical(elementTypes(info), case$types)
    expect_identical(unlist(elementValues(info)), unlist(elementValues(
      variantInfo(variant(as.list(case$x), "VT_ARRAY|VT_VARIANT")))))
  }
  m <- variantInfo(twoDimensionalArray(matrix(c(1.5, 2, 3, 4), 2)))
  expect_identical(m$typeName, "VT_ARRAY|VT_VARIANT")
  expect_identical(unlist(elementValues(m)), c(1.5, 2, 3, 4))
  variantArrays(FALSE)
  expect_identical(variantInfo(rToVariant(c(1.5, 2)))$typeName, "VT_ARRAY|VT_R8")
})

test_that("a matrix becomes a two-dimensional array, rows in dimension 1", {
  info <- variantInfo(withGcTorture(twoDimensionalArray(matrix(1:6, nrow = 2))))
  expect_identical(info$typeName, "VT_ARRAY|VT_I4")
  expect_identical(info$dims, c(2L, 3L))
  expect_identical(info$lbounds, c(0L, 0L))
  # Elements are listed dimension 1 fastest: (0,1) is the third, (1,2) the sixth.
  expect_identical(info$elements[[3]]$value, 3L)
  expect_identical(info$elements[[6]]$value, 6L)

  cases <- list(
    list(x = matrix(c(TRUE, FALSE), 1), type = "VT_ARRAY|VT_BOOL", dims = c(1L, 2L),
         values = list(-1L, 0L)),
    list(x = matrix(c("a", "b", "c", "d"), 2), type = "VT_ARRAY|VT_BSTR", dims = c(2L, 2L),
         values = list("a", "b", "c", "d")),
    list(x = matrix(c(1L, NA), 1), type = "VT_ARRAY|VT_VARIANT", dims = c(1L, 2L),
         values = list(1L, NULL)),
    list(x = local({
      dates <- new("COMDate", c(1, 2.5))
      dim(dates) <- c(1L, 2L)
      dates
    }), type = "VT_ARRAY|VT_DATE", dims = c(1L, 2L), values = list(1, 2.5)),
    list(x = matrix(c(0.5, 1.5), 2), type = "VT_ARRAY|VT_R8", dims = c(2L, 1L),
         values = list(0.5, 1.5)),
    list(x = matrix(numeric(0), 0, 3), type = "VT_ARRAY|VT_R8", dims = c(0L, 3L),
         values = list()),
    # Only the first two extents of an array are used.
    list(x = array(1:24, c(2, 3, 4)), type = "VT_ARRAY|VT_I4", dims = c(2L, 3L),
         values = as.list(1:6)),
    # A list matrix has its elements converted.
    list(x = matrix(list(1, "a", TRUE, NULL), 2), type = "VT_ARRAY|VT_VARIANT",
         dims = c(2L, 2L), values = list(1, "a", -1L, NULL))
  )
  expectNoLeaks(local(for (case in cases) {
    info <- variantInfo(withGcTorture(twoDimensionalArray(case$x)))
    label <- deparse(case$x)[1]
    expect_identical(info$typeName, case$type, label = label)
    expect_identical(info$dims, case$dims, label = label)
    expect_identical(elementValues(info), case$values, label = label)
  }))
})

test_that("a two-dimensional array needs a matrix, and frees what it made on an error", {
  expect_error(twoDimensionalArray(1:3), "`x` must be a matrix", fixed = TRUE)
  expectNoLeaks(expect_error(
    torturedError(twoDimensionalArray(matrix(list("a", "b", new("COMIDispatch"), 1), 2))),
    "holds no COM interface", fixed = TRUE))
})

test_that("an array returned to a client is a copy; R's own goes with its R object", {
  expectNoLeaks({
    made <- twoDimensionalArray(matrix(1:4, 2))
    copy <- rToVariant(made)
    expect_identical(variantInfo(copy)[-1], variantInfo(made)[-1])
    rm(made)
    gc()
    expect_identical(variantInfo(copy)$elements[[4]]$value, 4L)
    rm(copy)
  })
})

test_that("an array of arrays makes the round trip through a client", {
  obj <- comObject(methods = list(pair = function() list(c(1, 2), c(3, 4)),
                                  echo = function(x) x))
  expect_identical(comCall(obj, "pair"), list(c(1, 2), c(3, 4)))
  expect_identical(comCall(obj, "echo", list(c("a", "b"), "c")), list(c("a", "b"), "c"))
  comRelease(obj)
})

test_that("raw vectors travel as byte arrays at any length; complex values not at all", {
  old <- variantArrays(TRUE)
  on.exit(variantArrays(old))
  # Bytes stay bytes for script hosts too: that is how clients pass them.
  cases <- list(
    list(x = as.raw(c(0, 1, 255)), type = "VT_ARRAY|VT_UI1", dims = 3L, values = list(0L, 1L, 255L)),
    list(x = as.raw(7), type = "VT_ARRAY|VT_UI1", dims = 1L, values = list(7L)),
    list(x = matrix(as.raw(1:4), 2), type = "VT_ARRAY|VT_UI1", dims = c(2L, 2L),
         values = as.list(1:4), twoDimensional = TRUE)
  )
  expectNoLeaks(local(for (case in cases) {
    made <- if (isTRUE(case$twoDimensional)) twoDimensionalArray(case$x) else rToVariant(case$x)
    info <- variantInfo(made)
    expect_identical(info[c("typeName", "dims")], list(typeName = case$type, dims = case$dims))
    expect_identical(elementValues(info), case$values)
  }))
  inList <- variantInfo(rToVariant(list(as.raw(1:2), TRUE)))
  expect_identical(elementTypes(inList), c("VT_ARRAY|VT_UI1", "VT_BOOL"))
  expectNoLeaks(expect_error(suppressWarnings(rToVariant(list(as.raw(1:2), c(1i, 2i)))),
                             class = "QuillServer_error_conversion"))
  expect_warning(expect_error(rToVariant(complex(5)), class = "QuillServer_error_conversion"),
                 "^Array case not handled yet for R type 15", class = "QuillServer_warning_unconverted")
})

test_that("an array may end at the last index a LONG holds, and no further", {
  top <- .Machine$integer.max
  v <- variant(1:3, "VT_ARRAY|VT_I4", lbound = top - 2L)
  info <- variantInfo(v)
  expect_identical(info[c("dims", "lbounds")], list(dims = 3L, lbounds = top - 2L))
  expect_identical(elementValues(info), list(1L, 2L, 3L))
  expect_identical(withGcTorture(variantToR(v)), 1:3)
  m <- variant(matrix(as.list(1:6), 2), "VT_ARRAY|VT_VARIANT", lbound = c(top - 1L, top - 2L))
  expect_identical(variantToR(m), structure(list(list(1L, 2L), list(3L, 4L), list(5L, 6L)),
                                            arrayDims = 2:3, lbound = c(top - 1L, top - 2L)))
  expect_identical(variantInfo(variant(integer(0), "VT_ARRAY|VT_I4", lbound = -top))$dims, 0L)
  # A client receives all three elements.
  obj <- comObject(methods = list(get = function() v))
  on.exit(comRelease(obj))
  expect_identical(comCall(obj, "get"), 1:3)

  refused <- list(
    list(value = 1:3, lbound = top - 1L, message = "Dimension 1: a lower bound of 2147483646"),
    list(value = matrix(1:6, 2), lbound = c(0L, top), message = "Dimension 2:"),
    list(value = 1:3, lbound = NA_integer_, message = "lbound must not be NA")
  )
  expectNoLeaks(for (case in refused)
    expect_error(variant(case$value, "VT_ARRAY|VT_I4", lbound = case$lbound), case$message,
                 fixed = TRUE))
})

test_that("a client's array whose upper bound wraps round LONG is read by its count", {
  arrayAt <- function(count, lower) .Call(testRoutine("R_testArrayAt"), as.integer(count), lower)
  # Empty from LONG's minimum: the upper bound the platform answers is LONG's
  # maximum, which is no reason to make 2^32 elements.
  empty <- arrayAt(0, -2^31)
  expect_identical(variantToR(empty), integer(0))
  # (LONG's minimum is R's NA_integer_.)
  expect_identical(variantInfo(empty)[c("dims", "lbounds")], list(dims = 0L, lbounds = NA_integer_))
  # Elements past LONG's maximum have no index: an error, never an empty vector.
  past <- arrayAt(3, 2^31 - 2)
  expect_error(variantToR(past), "Can't get the bounds of array: DISP_E_OVERFLOW", fixed = TRUE)
  expect_error(variantInfo(past), "Can't get the bounds of array: DISP_E_OVERFLOW")
  obj <- comObject(methods = list(count = function(x) length(x)))
  on.exit(comRelease(obj))
  expect_identical(comCall(obj, "count", empty), 0L)
  expect_error(comCall(obj, "count", past), "DISP_E_OVERFLOW")
})

test_that("elements without an R form are reported once for the whole array", {
  seen <- observe(variantToR(variant(rep(0, 200), "VT_ARRAY|VT_ERROR")))
  expect_identical(seen$notices, "Unhandled conversion type 10")
  expect_identical(sum(seen$log == "Unhandled conversion type 10"), 1L)
  expect_length(seen$value, 200)
  expect_true(all(vapply(seen$value, function(h) h@kind, 0L) == 10L))
  # Arrays inside arrays: one line for the outermost, naming the first type.
  nested <- variant(list(variant(c(1, 2), "VT_ARRAY|VT_UI8"), variant(3, "VT_ARRAY|VT_ERROR")),
                    "VT_ARRAY|VT_VARIANT")
  expect_identical(observe(variantToR(nested))$notices, "Unhandled conversion type 21")
  # A conversion cut short still writes its line, to the log, since no R
  # code runs while the error unwinds; and the next value alone is reported
  # at once again.
  broken <- variant(list(variant(0, "VT_ERROR"), variant(NULL, "VT_ARRAY|VT_I4")),
                    "VT_ARRAY|VT_VARIANT")
  log <- logLinesOf(lines <- stderrOf(expect_error(variantToR(broken), "Can't get the bounds")))
  expect_identical(lines, character())
  expect_true("Unhandled conversion type 10" %in% log)
  expect_identical(observe(variantToR(variant(0, "VT_ERROR")))$notices,
                   "Unhandled conversion type 10")
})
