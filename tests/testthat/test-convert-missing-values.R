# R's NA and a client's blanks, nulls and #N/A: missing values both ways.

notAvailable <- -2146826246L  # 0x800A07FA, the spreadsheet's #N/A

# Runs code with the option QuillServer.missing set to form.
withMissingAs <- function(form, code) {
  old <- options(QuillServer.missing = form)
  on.exit(options(old))
  force(code)
}

test_that("a client receives every kind of NA as a missing value, and NaN as a NaN", {
  # What a method returns, as the client's result VARIANT holds it.
  returned <- NULL
  obj <- comObject(methods = list(give = function() returned))
  on.exit(comRelease(obj))
  give <- function(x) {
    returned <<- x
    variantInfo(comInvoke(obj, comIDs(obj, "give"), "method", raw = TRUE)$value)
  }
  cases <- list(
    list(x = NA, type = "VT_NULL"), list(x = NA_integer_, type = "VT_NULL"),
    list(x = NA_real_, type = "VT_NULL"), list(x = NA_character_, type = "VT_NULL"),
    list(x = as.Date(NA), type = "VT_NULL"), list(x = as.POSIXct(NA), type = "VT_NULL"),
    list(x = new("COMCurrency", NA), type = "VT_NULL"),
    list(x = NaN, type = "VT_R8"),
    # Vectors holding NA travel as VARIANTs, NA as VT_NULL; without NA they
    # keep their typed array.
    list(x = c(TRUE, NA, FALSE), type = "VT_ARRAY|VT_VARIANT", elements = c("VT_BOOL", "VT_NULL", "VT_BOOL")),
    list(x = c(NA, 2L), type = "VT_ARRAY|VT_VARIANT", elements = c("VT_NULL", "VT_I4")),
    list(x = c(1.5, NaN, NA), type = "VT_ARRAY|VT_VARIANT", elements = c("VT_R8", "VT_R8", "VT_NULL")),
    list(x = c("a", NA), type = "VT_ARRAY|VT_VARIANT", elements = c("VT_BSTR", "VT_NULL")),
    list(x = as.Date(c("2024-01-01", NA)), type = "VT_ARRAY|VT_VARIANT",
         elements = c("VT_DATE", "VT_NULL")),
    list(x = c(1.5, NaN), type = "VT_ARRAY|VT_R8"),
    list(x = c(TRUE, FALSE), type = "VT_ARRAY|VT_BOOL")
  )
  expectNoLeaks(local(for (case in cases) {
    label <- deparse(case$x)[1]
    info <- give(case$x)
    expect_identical(info$typeName, case$type, label = label)
    if (!is.null(case$elements)) expect_identical(elementTypes(info), case$elements, label = label)
  }))
  expect_true(is.nan(give(NaN)$value))
})

test_that("the NA that only a copy finds is found in every block of a big vector", {
  # The typed copies look for NA as they go: at the very start, in the
  # middle of a streamed block and in its ragged end.
  n <- 2^18 + 3
  for (at in c(1, 2^17 + 1, n)) {
    doubles <- as.numeric(seq_len(n))
    doubles[at] <- NA
    integers <- seq_len(n)
    integers[at] <- NA
    for (x in list(doubles, integers)) {
      v <- withGcTorture(rToVariant(x))
      expect_identical(variantInfo(v)$typeName, "VT_ARRAY|VT_VARIANT", label = paste(typeof(x), at))
      expect_identical(variantToR(v), x, label = paste(typeof(x), at))
    }
  }
  nans <- c(NaN, as.numeric(seq_len(n)))
  expect_identical(variantInfo(rToVariant(nans))$typeName, "VT_ARRAY|VT_R8")
  expect_identical(variantToR(rToVariant(nans)), nans)
})

test_that("the option sends missing values as the spreadsheet's #N/A", {
  withMissingAs("#N/A", {
    scalar <- variantInfo(rToVariant(NA_character_))
    expect_identical(scalar[c("typeName", "value")], list(typeName = "VT_ERROR", value = notAvailable))
    many <- variantInfo(rToVariant(c(1, NA)))
    expect_identical(elementTypes(many), c("VT_R8", "VT_ERROR"))
    expect_identical(many$elements[[2]]$value, notAvailable)
    matrixCells <- variantInfo(twoDimensionalArray(matrix(c(NA, 1L), 1)))
    expect_identical(elementTypes(matrixCells), c("VT_ERROR", "VT_I4"))
    # And they come back as NA.
    expect_identical(variantToR(rToVariant(c("a", NA))), c("a", NA))
  })
  withMissingAs("null", expect_identical(variantInfo(rToVariant(NA))$typeName, "VT_NULL"))
  withMissingAs("zero", expect_error(rToVariant(NA),
                                     "QuillServer.missing must be \"null\" or \"#N/A\"", fixed = TRUE))
})

test_that("blanks, nulls and #N/A among values of one type come back as NA", {
  na <- variant(notAvailable, "VT_ERROR")
  blank <- variant(NULL, "VT_EMPTY")
  null <- variant(NULL, "VT_NULL")
  cases <- list(
    list(value = list(1.5, blank, na, null), expect = c(1.5, NA, NA, NA)),
    list(value = list(blank, 2L), expect = c(NA, 2L)),
    list(value = list("a", na), expect = c("a", NA)),
    list(value = list(TRUE, null), expect = c(TRUE, NA)),
    list(value = list(variant(45292, "VT_DATE"), blank), expect = new("COMDate", c(45292, NA))),
    list(value = list(variant(1.5, "VT_CY"), na), expect = new("COMCurrency", c(1.5, NA))),
    # Nothing but missing values: logical NAs, as R's c(NA, NA).
    list(value = list(blank, null, na), expect = c(NA, NA, NA)),
    # Values of different types stay a list; another error code is no NA.
    list(value = list(1L, 2.5, blank), expect = list(1L, 2.5, NA)),
    list(value = list(1, variant(5L, "VT_ERROR")), class = "list")
  )
  expectNoLeaks(local(for (case in cases) {
    # An error code other than #N/A has no R form: said, as a warning.
    got <- withoutStderr(withGcTorture(variantToR(variant(case$value, "VT_ARRAY|VT_VARIANT"))))
    label <- deparse(case$expect)[1]
    if (is.null(case$class)) expect_identical(got, case$expect, label = label)
    else expect_type(got, case$class)
  }))
})

test_that("one rule: Null is NA everywhere, blanks and #N/A are NA in any array", {
  cells <- list(Null = variant(NULL, "VT_NULL"), Empty = variant(NULL, "VT_EMPTY"),
                `#N/A` = variant(notAvailable, "VT_ERROR"))
  # Where a cell is, and what the array comes back as with NA there.
  places <- list(
    typed = list(make = function(cell) list(1.5, cell, 2.5), expect = c(1.5, NA, 2.5)),
    mixed = list(make = function(cell) list("x", 2, cell), expect = list("x", 2, NA)),
    inner = list(make = function(cell) list(variant(list("x", 2, cell), "VT_ARRAY|VT_VARIANT"), 3),
                 expect = list(list("x", 2, NA), 3)),
    lists = list(make = function(cell) matrix(list(1, cell, "a", 2), 2),
                 expect = structure(list(list(1, NA), list("a", 2)), arrayDims = c(2L, 2L))))
  expectNoLeaks(local(for (kind in names(cells)) for (place in names(places)) {
    v <- variant(places[[place]]$make(cells[[kind]]), "VT_ARRAY|VT_VARIANT")
    seen <- observe(variantToR(v))
    expect_identical(seen$value, places[[place]]$expect, label = paste(kind, place))
    expect_identical(seen$notices, character(), label = paste(kind, place))
  }))
  # In a matrix, in a typed array of status codes.
  withArrays("matrix", expect_identical(
    variantToR(variant(matrix(list("a", cells$Null, cells$Empty, cells$`#N/A`), 2), "VT_ARRAY|VT_VARIANT")),
    matrix(c("a", NA, NA, NA), 2)))
  expect_identical(withoutStderr(variantToR(variant(c(notAvailable, 5), "VT_ARRAY|VT_ERROR")))[[1]], NA)

  # Alone, and as a script host's variable: Null is NA, Empty an unset value
  # (NULL), #N/A the error it is, unless the session sends NA as #N/A.
  alone <- list(Null = NA, Empty = NULL, `#N/A` = "holder")
  for (kind in names(cells)) for (v in list(cells[[kind]], variant(cells[[kind]], "VT_BYREF|VT_VARIANT"))) {
    seen <- observe(variantToR(v))
    expect_identical(seen$stderr, character(), label = kind)
    if (identical(alone[[kind]], "holder")) {
      expect_s4_class(seen$value, "VARIANT")
      expect_identical(seen$notices, "Unhandled conversion type 10")
    } else {
      expect_identical(seen$value, alone[[kind]], label = kind)
    }
  }
  withMissingAs("#N/A", {
    expect_identical(variantToR(cells$`#N/A`), NA)
    expect_identical(variantToR(cells$Null), NA)
    expect_null(variantToR(cells$Empty))
  })
})

test_that("a server's method receives the client's Null as NA, and sends NA as Null", {
  obj <- comObject(methods = list(echo = function(x) x, isNA = function(x) identical(x, NA),
                                  isNull = function(x) is.null(x)))
  on.exit(comRelease(obj))
  expect_true(comCall(obj, "isNA", variant(NULL, "VT_NULL")))
  expect_true(comCall(obj, "isNull", variant(NULL, "VT_EMPTY")))
  back <- comInvoke(obj, comIDs(obj, "echo"), "method", list(variant(NULL, "VT_NULL")), raw = TRUE)
  expect_identical(variantInfo(back$value)$typeName, "VT_NULL")
  mixed <- variant(list("x", 2, variant(NULL, "VT_NULL"), variant(NULL, "VT_EMPTY")), "VT_ARRAY|VT_VARIANT")
  expect_identical(comCall(obj, "echo", mixed), list("x", 2, NA, NA))
})

test_that("NA makes the round trip through a server and its client", {
  obj <- comObject(methods = list(echo = function(x) x, missing = function(x) is.na(x)))
  on.exit(comRelease(obj))
  values <- list(c(TRUE, NA, FALSE), c(NA, 3L), c(NA, 2.5, NaN), c("x", NA),
                 new("COMDate", c(NA, 45292)))
  for (x in values) {
    expect_identical(comCall(obj, "echo", x), x, label = deparse(x))
    expect_identical(comCall(obj, "missing", x), is.na(x), label = deparse(x))
  }
  # A scalar NA reaches the client as Null, which R receives as NA.
  expect_identical(comCall(obj, "echo", NA), NA)
})
