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
  skip_without_test_support()
  output <- inFreshProcess(c(
    "foreign <- .Call(QuillServer:::R_testObjectCreate, TRUE, 0L, TRUE)",
    "ref <- .Call(QuillServer:::R_testObjectReference, foreign, 'COMIDispatch')",
    "cat('exiting\\n')"
  ), stdout = TRUE)
  expect_equal(output, c("exiting", "Release 1"))
})

test_that("a cleared reference gives its counts back once and cannot be dereferenced", {
  foreign <- countingObject()
  ref <- referenceOf(foreign)
  comAddRef(ref)
  stderrLines <- stderrOf(.Call(QuillServer:::R_clearReference, ref))
  expect_equal(stderrLines, "Clearing the Quill object")
  expect_equal(countsOf(foreign)[["release"]], 2)
  expect_error(comAddRef(ref), "`obj` was released", fixed = TRUE,
               class = "QuillServer_error_released")
  expect_error(comRelease(ref), "not a second release", fixed = TRUE)
  rm(ref)
  gc()
  expect_equal(countsOf(foreign)[["release"]], 2)
  expect_equal(countsOf(foreign)[["refs"]], 1)
})

test_that("a reference restored from a saved session reports its null pointer", {
  foreign <- countingObject()
  ref <- referenceOf(foreign)
  restored <- unserialize(serialize(ref, NULL))
  expect_error(comAddRef(restored), "`obj` is not valid: it comes from an earlier R session",
               fixed = TRUE, class = "QuillServer_error_released")
})

test_that("a reference without an external pointer in its ref slot is refused", {
  setClass("QuillTestFakeRef", representation(ref = "ANY"), where = globalenv())
  on.exit(removeClass("QuillTestFakeRef", where = globalenv()))
  for (slotValue in list(NULL, "0x1234")) {
    fake <- new("QuillTestFakeRef", ref = slotValue)
    expect_error(comAddRef(fake), "`obj` must be a server handle or a \"COMIDispatch\" or \"COMUnknown\" reference",
                 fixed = TRUE, class = "QuillServer_error_argument")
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
  keys <- registeredReferences()
  expect_length(keys, 1)
  .Call(QuillServer:::R_registerReference, ref, 2L)
  expect_equal(registeredReferences(), keys)
  .Call(QuillServer:::R_registerReference, ref, 0L)
  expect_length(registeredReferences(), 0)
})

test_that("the collection hook runs .gcAll, whose errors reach the caller", {
  calls <- 0
  withPackageFunction(".gcAll", function() calls <<- calls + 1, .Call(QuillServer:::R_callGC))
  expect_equal(calls, 1)
  withPackageFunction(".gcAll", function() stop("collector busy"),
             expect_error(.Call(QuillServer:::R_callGC), "collector busy", fixed = TRUE))
  # The package's own .gcAll collects: a dropped reference gives its count back.
  foreign <- countingObject()
  ref <- referenceOf(foreign)
  rm(ref)
  .Call(QuillServer:::R_callGC)
  expect_equal(.Call(testRoutine("R_testObjectCounts"), foreign)[["release"]], 1)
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
    back <- .Call(testRoutine("R_testBstrRoundTrip"), case$text)
    expect_identical(back[[1]], case$text)
    expect_equal(Encoding(back[[1]]), if (grepl("[^ -~]", case$text)) "UTF-8" else "unknown")
    expect_equal(back[[2]], case$length, label = case$text)
  }
  expect_identical(.Call(testRoutine("R_testFromBstrUnits"), c(0x61L, 0L, 0x62L)), "a")
  expect_identical(.Call(testRoutine("R_testFromBstrUnits"), integer()), "")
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
    expect_identical(.Call(testRoutine("R_testIsCOMIDispatch"), case$value), case$expected,
                     label = paste(class(case$value), collapse = "/"))
})

test_that("class tests read the class definitions and leave to is() only what they cannot", {
  setClass("QuillTestDispatch", contains = "COMIDispatch", where = globalenv())
  setClass("QuillTestMaybe", representation(x = "numeric"), where = globalenv())
  setIs("QuillTestMaybe", "COMIDispatch", test = function(object) object@x > 0,
        coerce = function(from) new("COMIDispatch"), replace = function(from, value) from,
        where = globalenv())
  on.exit({
    removeClass("QuillTestMaybe", where = globalenv())
    removeClass("QuillTestDispatch", where = globalenv())
  })
  foreign <- countingObject()
  calls <- 0
  # Traced where R code finds it from the global environment and in its
  # namespace.
  for (where in list(as.environment("package:methods"), asNamespace("methods"))) {
    suppressMessages(trace("is", function() calls <<- calls + 1, print = FALSE, where = where))
  }
  on.exit(for (where in list(as.environment("package:methods"), asNamespace("methods")))
    suppressMessages(untrace("is", where = where)), add = TRUE)
  cases <- list(
    list(value = new("QuillTestDispatch"), expected = TRUE, asksIs = FALSE),
    list(value = referenceOf(foreign, "COMUnknown"), expected = FALSE, asksIs = FALSE),
    list(value = data.frame(a = 1), expected = FALSE, asksIs = FALSE),
    list(value = new("COMDate", 1), expected = FALSE, asksIs = FALSE),
    list(value = structure(1, class = "quillUnregistered"), expected = FALSE, asksIs = TRUE),
    list(value = new("QuillTestMaybe", x = 1), expected = TRUE, asksIs = TRUE),
    list(value = new("QuillTestMaybe", x = -1), expected = FALSE, asksIs = TRUE)
  )
  for (case in cases) {
    label <- paste(class(case$value), collapse = "/")
    calls <- 0
    answer <- .Call(testRoutine("R_testIsCOMIDispatch"), case$value)
    expect_identical(calls > 0, case$asksIs, label = label)
    expect_identical(answer, case$expected, label = label)
    expect_identical(is(case$value, "COMIDispatch"), case$expected, label = label)
  }
})

test_that("objects with a ref slot that are not COM references are refused", {
  holder <- withoutStderr(variantToR(variant(NULL, "VT_ERROR")))
  expect_s4_class(holder, "VARIANT")
  expect_error(comAddRef(holder), "`obj` must be a server handle", fixed = TRUE,
               class = "QuillServer_error_argument")
})

test_that("a reference or holder around a pointer of another kind is refused before use", {
  # First, so that a library without test support skips before anything is
  # made: the server's method would keep this frame, and `held`, for ever.
  foreign <- countingObject()
  h <- comObject(methods = list(ping = function() "pong"))
  held <- variant(7L, "VT_I4")
  foreignRef <- referenceOf(foreign)
  notInterface <- "The ref slot does not hold a COM interface"
  notHolder <- "Not a VARIANT holder"
  # Handles and R-held VARIANTs carry classes of their own, which new()'s
  # check of the slot would refuse: these are put in past it.
  wrap <- function(className, ptr, ...) {
    obj <- new(className, ...)
    slot(obj, "ref", check = FALSE) <- ptr
    obj
  }
  wrapped <- list(
    handleAsDispatch = wrap("COMIDispatch", h),
    variantAsUnknown = wrap("COMUnknown", held),
    variantAsDispatch = wrap("COMIDispatch", held)
  )
  uses <- list(
    comCall = function(x) comCall(x, "ping"),
    comAddRef = comAddRef,
    comRelease = comRelease,
    comQueryInterface = function(x) comQueryInterface(x, IID_IDispatch),
    rToVariant = rToVariant
  )
  for (name in names(wrapped)) for (use in names(uses)) {
    if (name == "variantAsUnknown" && use == "comCall") next
    expect_error(uses[[use]](wrapped[[name]]), notInterface, fixed = TRUE,
                 label = paste(name, use))
  }
  holders <- list(
    handle = wrap("VARIANT", h, kind = 3L),
    interface = new("VARIANT", ref = foreignRef@ref, kind = 9L)
  )
  for (name in names(holders)) {
    expect_error(variantInfo(holders[[name]]), notHolder, fixed = TRUE, label = name)
    expect_error(variantToR(holders[[name]]), notHolder, fixed = TRUE, label = name)
    expect_error(.Call(QuillServer:::R_setVariant, holders[[name]], 1, NULL), notHolder,
                 fixed = TRUE, label = name)
  }
  # The server was never touched.
  expect_equal(countOf(h), 1)
  expect_equal(comCall(h, "ping"), "pong")
  comRelease(h)
  # Given back before the test object's memory can go.
  comRelease(foreignRef)
})
