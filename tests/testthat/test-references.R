# Reference objects own one count on their interface and give it back once.

newTestObject <- function(announce = FALSE) {
  .Call(QuillServer:::R_testObjectCreate, TRUE, 0L, announce)
}
testObjectCounts <- function(x) .Call(QuillServer:::R_testObjectCounts, x)
referenceTo <- function(x, className = "COMIDispatch") {
  .Call(QuillServer:::R_testObjectReference, x, className)
}

test_that("a reference releases its interface once, when R collects it", {
  foreign <- newTestObject()
  for (className in c("COMIDispatch", "COMUnknown")) {
    ref <- referenceTo(foreign, className)
    expect_s4_class(ref, className)
    expect_type(ref@ref, "externalptr")
    before <- testObjectCounts(foreign)
    rm(ref)
    gc()
    gc()
    after <- testObjectCounts(foreign)
    expect_equal(after[["release"]] - before[["release"]], 1, label = className)
    expect_equal(after[["refs"]], 1, label = className)
  }
})

test_that("a reference still alive at R's exit is released then", {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "suppressMessages(library(QuillServer))",
    "foreign <- .Call(QuillServer:::R_testObjectCreate, TRUE, 0L, TRUE)",
    "ref <- .Call(QuillServer:::R_testObjectReference, foreign, 'COMIDispatch')",
    "cat('exiting\\n')"
  ), script)
  output <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE,
                    env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
  expect_equal(output, c("exiting", "Release 1"))
})

test_that("a cleared reference is not released and cannot be dereferenced", {
  foreign <- newTestObject()
  ref <- referenceTo(foreign)
  stderrLines <- stderrOf(.Call(QuillServer:::R_clearReference, ref))
  expect_equal(stderrLines, "Clearing the Quill object")
  expect_error(comAddRef(ref), paste0(
    "Quill Reference object is not valid (NULL). ",
    "This may be due to restoring it from a previous session."), fixed = TRUE)
  rm(ref)
  gc()
  expect_equal(testObjectCounts(foreign)[["release"]], 0)
})

test_that("a reference restored from a saved session reports its null pointer", {
  foreign <- newTestObject()
  ref <- referenceTo(foreign)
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
  foreign <- newTestObject()
  ref <- referenceTo(foreign)
  typeLib <- .Call(QuillServer:::R_typeLibReference, ref)
  expect_s4_class(typeLib, "ITypeLib")
  expect_identical(attr(typeLib@ref, "class"), NULL)
  before <- testObjectCounts(foreign)[["release"]]
  rm(typeLib)
  gc()
  expect_equal(testObjectCounts(foreign)[["release"]], before)
})

test_that("registering an object passes its pointer's text and the flag", {
  foreign <- newTestObject()
  ref <- referenceTo(foreign)
  .Call(QuillServer:::R_registerReference, ref, 2L)
  keys <- comRegistered()
  expect_length(keys, 1)
  .Call(QuillServer:::R_registerReference, ref, 2L)
  expect_equal(comRegistered(), keys)
  .Call(QuillServer:::R_registerReference, ref, 0L)
  expect_length(comRegistered(), 0)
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
  foreign <- newTestObject()
  cases <- list(
    list(value = 1, expected = FALSE),
    list(value = NULL, expected = FALSE),
    list(value = structure(list(), class = "COMIDispatch"), expected = TRUE),
    list(value = new("QuillTestOther"), expected = FALSE),
    list(value = referenceTo(foreign, "COMIDispatch"), expected = TRUE),
    list(value = referenceTo(foreign, "COMUnknown"), expected = FALSE),
    list(value = new("QuillTestDispatch"), expected = TRUE)
  )
  for (case in cases)
    expect_identical(.Call(QuillServer:::R_testIsCOMIDispatch, case$value), case$expected,
                     label = paste(class(case$value), collapse = "/"))
})
