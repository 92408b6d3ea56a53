# Reference objects own one count on their interface and give it back once.

test_that("a reference releases its interface once, when R collects it", {
  foreign <- countingObject()
  for (className in c("COMIDispatch", "COMUnknown")) {
    ref <- referenceOf(foreign, className)
    expect_s4_class(ref, className)
    expect_type(ref@ref, "externalptr")
    before <- countsOf(foreign)
    rm(ref)
    gc()
    gc()
    after <- countsOf(foreign)
    expect_equal(after[["release"]] - before[["release"]], 1, label = className)
    expect_equal(after[["refs"]], 1, label = className)
  }
})

test_that("a reference still alive at R's exit is released then", {
  output <- inFreshProcess(c(
    "foreign <- .Call(QuillServer:::R_testObjectCreate, TRUE, 0L, TRUE)",
    "ref <- .Call(QuillServer:::R_testObjectReference, foreign, 'COMIDispatch')",
    "cat('exiting\\n')"
  ), stdout = TRUE)
  expect_equal(output, c("exiting", "Release 1"))
})

test_that("a cleared reference is not released and cannot be dereferenced", {
  foreign <- countingObject()
  ref <- referenceOf(foreign)
  stderrLines <- stderrOf(.Call(QuillServer:::R_clearReference, ref))
  expect_equal(stderrLines, "Clearing the Quill object")
  expect_error(comAddRef(ref), paste0(
    "Quill Reference object is not valid (NULL). ",
    "This may be due to restoring it from a previous session."), fixed = TRUE)
  rm(ref)
  gc()
  expect_equal(countsOf(foreign)[["release"]], 0)
})

test_that("a reference restored from a saved session reports its null pointer", {
  foreign <- countingObject()
  ref <- referenceOf(foreign)
  restored <- unserialize(serialize(ref, NULL))
  expect_error(comAddRef(restored), "This may be due to restoring it from a previous session.",
               fixed = TRUE)
})

test_that("a reference without an external pointer in its ref slot is refused", {
  setClass("QuillTestFakeRef", representation(ref = "ANY"), where = globalenv())
  on.exit(removeClass("QuillTestFakeRef", where = globalenv()))
  for (slotValue in list(NULL, "0x1234")) {
    fake <- new("QuillTestFakeRef", ref = slotValue)
    expect_error(comAddRef(fake),
                 "Looking at a COM object that does not have an external pointer in the ref slot",
                 fixed = TRUE)
  }
})

test_that("a type-library reference never releases its interface", {
  foreign <- countingObject()
  ref <- referenceOf(foreign)
  typeLib <- .Call(QuillServer:::R_typeLibReference, ref)
  expect_s4_class(typeLib, "ITypeLib")
  expect_identical(attr(typeLib@ref, "class"), NULL)
  before <- countsOf(foreign)[["release"]]
  rm(typeLib)
  gc()
  expect_equal(countsOf(foreign)[["release"]], before)
})

test_that("registering an object passes its pointer's text and the flag", {
  foreign <- countingObject()
  ref <- referenceOf(foreign)
  .Call(QuillServer:::R_registerReference, ref, 2L)
  keys <- comRegistered()
  expect_length(keys, 1)
  .Call(QuillServer:::R_registerReference, ref, 2L)
  expect_equal(comRegistered(), keys)
  .Call(QuillServer:::R_registerReference, ref, 0L)
  expect_length(comRegistered(), 0)
})

test_that("the collection hook runs .gcAll, whose errors reach the caller", {
  calls <- 0
  withGlobal(".gcAll", function() calls <<- calls + 1, .Call(QuillServer:::R_callGC))
  expect_equal(calls, 1)
  withGlobal(".gcAll", function() stop("collector busy"),
             expect_error(.Call(QuillServer:::R_callGC), "collector busy", fixed = TRUE))
  # The package's own .gcAll collects: a dropped reference gives its count back.
  foreign <- countingObject()
  ref <- referenceOf(foreign)
  rm(ref)
  .Call(QuillServer:::R_callGC)
  expect_equal(.Call(QuillServer:::R_testObjectCounts, foreign)[["release"]], 1)
})

test_that("strings survive the trip to BSTR and back in UTF-8", {
  cases <- list(
    list(text = "abc", length = 3L),
    list(text = "", length = 0L),
    list(text = "\u00e9", length = 1L),
    list(text = "\u65e5\u672c", length = 2L),
    list(text = "\U0001F600", length = 2L)
  )
  for (case in cases) {
    back <- .Call(QuillServer:::R_testBstrRoundTrip, case$text)
    expect_identical(back[[1]], case$text)
    expect_equal(Encoding(back[[1]]), if (grepl("[^ -~]", case$text)) "UTF-8" else "unknown")
    expect_equal(back[[2]], case$length, label = case$text)
  }
  expect_identical(.Call(QuillServer:::R_testFromBstrUnits, c(0x61L, 0L, 0x62L)), "a")
  expect_identical(.Call(QuillServer:::R_testFromBstrUnits, integer()), "")
})

test_that("the COMIDispatch class test answers for subclasses and refuses the rest", {
  setClass("QuillTestDispatch", contains = "COMIDispatch", where = globalenv())
  setClass("QuillTestOther", representation(ref = "externalptr"), where = globalenv())
  on.exit({
    removeClass("QuillTestDispatch", where = globalenv())
    removeClass("QuillTestOther", where = globalenv())
  })
  foreign <- countingObject()
  cases <- list(
    list(value = 1, expected = FALSE),
    list(value = NULL, expected = FALSE),
    list(value = structure(list(), class = "COMIDispatch"), expected = TRUE),
    list(value = new("QuillTestOther"), expected = FALSE),
    list(value = referenceOf(foreign, "COMIDispatch"), expected = TRUE),
    list(value = referenceOf(foreign, "COMUnknown"), expected = FALSE),
    list(value = new("QuillTestDispatch"), expected = TRUE)
  )
  for (case in cases)
    expect_identical(.Call(QuillServer:::R_testIsCOMIDispatch, case$value), case$expected,
                     label = paste(class(case$value), collapse = "/"))
})

test_that("objects with a ref slot that are not COM references are refused", {
  holder <- withoutStderr(variantToR(variant(NULL, "VT_ERROR")))
  expect_s4_class(holder, "VARIANT")
  expect_error(comAddRef(holder), "Expected a server handle or a COM reference object",
               fixed = TRUE)
})
