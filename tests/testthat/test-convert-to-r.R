# VARIANTs reaching R: every row of the by-value table, the by-reference
# kinds, and the trace lines each writes.

byrefLines <- function(code, ...) {
  c(sprintf("Converting VARIANT to R %d", code),
    sprintf("ISBYREF() in convertDCOMObjectToR: ref type %d", bitwAnd(code, 0xFFF)), ...)
}

cases <- list(
  list(type = "VT_EMPTY", value = NULL, expect = NULL, log = "Converting VARIANT to R 0"),
  list(type = "VT_NULL", value = NULL, expect = NA, log = "Converting VARIANT to R 1"),
  list(type = "VT_I1", value = -5, expect = -5L),
  list(type = "VT_I2", value = -5, expect = -5L),
  list(type = "VT_I4", value = 7L, expect = 7L),
  list(type = "VT_INT", value = -9, expect = -9L),
  list(type = "VT_UI1", value = 200, expect = 200),
  list(type = "VT_UI2", value = 65535, expect = 65535),
  list(type = "VT_UI4", value = 4294967295, expect = 4294967295),
  list(type = "VT_UINT", value = 3, expect = 3),
  list(type = "VT_R4", value = 0.5, expect = 0.5),
  list(type = "VT_R8", value = 2.25, expect = 2.25),
  list(type = "VT_I8", value = 2^40, expect = 2^40),
  list(type = "VT_CY", value = 12.3456, expect = new("COMCurrency", 12.3456)),
  list(type = "VT_DATE", value = 2.5, expect = new("COMDate", 2.5)),
  list(type = "VT_DECIMAL", value = 2, expect = new("COMDecimal", 2)),
  list(type = "VT_HRESULT", value = -2147467259, expect = new("HResult", -2147467259)),
  list(type = "VT_BSTR", value = "abc", expect = "abc"),
  list(type = "VT_BSTR", value = "", expect = ""),
  list(type = "VT_BSTR", value = NULL, expect = ""),
  list(type = "VT_BOOL", value = -1, expect = TRUE),
  list(type = "VT_BOOL", value = 1, expect = TRUE),
  list(type = "VT_BOOL", value = 0, expect = FALSE),
  list(type = "VT_UNKNOWN", value = NULL, expect = NULL),
  list(type = "VT_DISPATCH", value = NULL, expect = NULL,
       log = c("Converting VARIANT to R 9", "Finished convertDCOMObjectToR  COMIDispatch")),
  list(type = "VT_BYREF|VT_DISPATCH", value = NULL, expect = NULL,
       log = c("Converting VARIANT to R 16393", "BYREF and DISPATCH in convertDCOMObjectToR")),
  list(type = "VT_BYREF|VT_BSTR", value = "abc", expect = "abc",
       log = byrefLines(16392, "BYREF and BSTR convertDCOMObjectToR  (scalar string)")),
  list(type = "VT_BYREF|VT_BSTR", value = NULL, expect = "",
       log = byrefLines(16392, "BYREF and BSTR convertDCOMObjectToR  (scalar string)")),
  # Types without an R form: holders, and a warning, except for an omitted
  # argument, which is how clients leave one out.
  list(type = "VT_ERROR", value = NULL, kind = 10L, quiet = TRUE),
  list(type = "VT_ERROR", value = 5, kind = 10L),
  list(type = "VT_UI8", value = 5, kind = 21L),
  list(type = "VT_VARIANT", value = NULL, kind = 12L),
  list(type = 15L, value = NULL, kind = 15L),
  list(type = "VT_FILETIME", value = NULL, kind = 64L),
  list(type = "VT_VECTOR|VT_I4", value = NULL, kind = 4099L),
  # Plain variables that script hosts pass by reference arrive as their values.
  list(type = "VT_BYREF|VT_I2", value = 5, expect = 5L, log = byrefLines(16386, convertedLines(2))),
  list(type = "VT_BYREF|VT_UI1", value = 7, expect = 7,
       log = byrefLines(16401, convertedLines(17))),
  list(type = "VT_BYREF|VT_CY", value = 1.5, expect = new("COMCurrency", 1.5),
       log = byrefLines(16390, convertedLines(6))),
  list(type = "VT_BYREF|VT_DATE", value = 2.5, expect = new("COMDate", 2.5),
       log = byrefLines(16391, convertedLines(7))),
  list(type = "VT_BYREF|VT_VARIANT", value = "x", expect = "x",
       log = byrefLines(16396, convertedLines(8))),
  list(type = "VT_BYREF|VT_VARIANT", value = 3L, expect = 3L,
       log = byrefLines(16396, convertedLines(3))),
  list(type = "VT_BYREF|VT_VARIANT", value = variant(TRUE, "VT_BOOL"), expect = TRUE,
       log = byrefLines(16396, convertedLines(11))),
  list(type = "VT_BYREF|VT_ERROR", value = -2147352572, kind = 10L, quiet = TRUE,
       log = byrefLines(16394, convertedLines(10))),
  # Chains: a variable holding a reference (a fixed-size VBScript array).
  list(type = "VT_BYREF|VT_VARIANT", value = variant(list(10, 20), "VT_BYREF|VT_ARRAY|VT_VARIANT"),
       expect = c(10, 20), log = byrefLines(16396, "Converting VARIANT to R 8204",
                                            "Finishing convertDCOMObjectToR - convert array",
                                            convertedLines(5), convertedLines(5))),
  list(type = "VT_BYREF|VT_VARIANT",
       value = variant(variant(5, "VT_BYREF|VT_I2"), "VT_BYREF|VT_VARIANT"), expect = 5L,
       log = byrefLines(16396, convertedLines(2))),
  list(type = "VT_BYREF|VT_I2", value = NULL, expect = NULL, log = byrefLines(16386)),
  # A script host's variable that holds nothing.
  list(type = "VT_BYREF|VT_VARIANT", value = NULL, expect = NULL,
       log = byrefLines(16396, "Converting VARIANT to R 0"))
)

test_that("every VARTYPE reaches R as its table row says, with its trace lines", {
  expectNoLeaks(local(for (case in cases) {
    code <- vartypeCode(case$type)
    label <- paste(vartypeName(code), deparse(case$value))
    v <- variant(case$value, case$type)
    seen <- observe(variantToR(v))
    # Nothing reaches the console: a conversion warns, and logs what it warns.
    expect_identical(seen$stderr, character(), label = label)
    unhandled <- character()
    if (is.null(case$kind)) {
      if (isS4(case$expect)) expect_equal(seen$value, case$expect, label = label)
      else expect_identical(seen$value, case$expect, label = label)
    } else {
      expect_s4_class(seen$value, "VARIANT")
      expect_identical(seen$value@kind, case$kind, label = label)
      if (!isTRUE(case$quiet)) unhandled <- sprintf("Unhandled conversion type %d", case$kind)
    }
    expect_identical(seen$notices, unhandled, label = label)
    expected <- if (is.null(case$log)) convertedLines(code) else case$log
    if (length(unhandled)) expected <- append(expected, unhandled, after = 1L)
    expect_identical(seen$log, expected, label = label)
  }))
})

test_that("a holder owns a copy of the VARIANT it stands for", {
  omitted <- variantToR(variant(NULL, "VT_ERROR"))
  info <- variantInfo(omitted)
  expect_identical(info$typeName, "VT_ERROR")
  expect_identical(info$value, -2147352572L) # DISP_E_PARAMNOTFOUND
  # By reference, the holder keeps the value, not the reference.
  stderrOf(byref <- variantToR(variant(-2147352572, "VT_BYREF|VT_ERROR")))
  expect_identical(variantInfo(byref)$type, 10L)
})

test_that("the conversion works on a copy: the VARIANT keeps its type", {
  v <- variant(-5, "VT_I2")
  expect_identical(variantToR(v), -5L)
  expect_identical(variantInfo(v)$typeName, "VT_I2")
})

test_that("an interface pointer reaches R as a reference owning one count of its own", {
  object <- countingObject()
  kinds <- list(list(type = "VT_DISPATCH", class = "COMIDispatch"),
                list(type = "VT_UNKNOWN", class = "COMUnknown"),
                list(type = "VT_BYREF|VT_DISPATCH", class = "COMIDispatch"))
  for (kind in kinds) {
    v <- variant(referenceOf(object, kind$class), kind$type)
    before <- countsOf(object)
    ref <- withGcTorture(variantToR(v))
    expect_s4_class(ref, kind$class)
    after <- countsOf(object)
    expect_equal(after[["refs"]] - before[["refs"]], 1, label = kind$type)
    rm(ref)
    expect_equal(countsOf(object)[["refs"]], before[["refs"]], label = kind$type)
    rm(v)
  }
  expect_equal(countsOf(object)[["refs"]], 1)
})

test_that("strings keep characters beyond ASCII", {
  expect_identical(variantToR(variant("h\u00e9llo \u20ac", "VT_BSTR")), "h\u00e9llo \u20ac")
})

test_that("an error while a copy is converted leaves no string or interface behind", {
  object <- countingObject()
  v <- variant(list("a", variant(referenceOf(object), "VT_DISPATCH")), "VT_ARRAY|VT_VARIANT")
  before <- countsOf(object)
  withPackageFunction("createCOMReference", function(ptr, className) stop("no references today"),
                      expectNoLeaks(expect_error(torturedError(variantToR(v)),
                                                 "no references today")))
  expect_equal(countsOf(object)[["refs"]], before[["refs"]])
})

test_that("a string holding a NUL is refused, naming where it is, never cut", {
  nul <- function() .Call(testRoutine("R_testBstrVariant"), c(97L, 98L, 0L, 99L, 100L))
  expect_error(variantToR(nul()),
               "Can't convert the value: it holds a string with a NUL character (character 3 of 5)",
               fixed = TRUE)
  expect_error(variantToR(variant(nul(), "VT_BYREF|VT_VARIANT")), "character 3 of 5", fixed = TRUE)
  expect_error(variantToR(variant(list("ok", nul()), "VT_ARRAY|VT_VARIANT", lbound = 1L)),
               "Can't convert element 2 of the array in the value", fixed = TRUE)
  # A server's argument: the client receives DISP_E_EXCEPTION saying which.
  kinds <- list(comObject(methods = list(echo = function(a, b) b)),
                environmentServer(list(echo = function(b, a) b)),
                definitionServer(function(id, flags, args, named) args[[1]],
                                 function(names) rep(1L, length(names))))
  for (obj in kinds) {
    e <- comErrorOf(comCall(obj, "echo", "a", nul()))
    expect_identical(e$status, hresult("DISP_E_EXCEPTION"))
    expect_match(e$description, "Can't convert argument 2: it holds a string with a NUL", fixed = TRUE)
    comRelease(obj)
  }
  # A result the R client receives.
  giver <- comObject(methods = list(give = function() nul(),
                                    many = function() variant(matrix(list("a", nul()), 1),
                                                              "VT_ARRAY|VT_VARIANT")))
  on.exit(comRelease(giver))
  expect_error(comCall(giver, "give"), "Can't convert the result: it holds a string with a NUL",
               fixed = TRUE)
  expect_error(comCall(giver, "many"), "element (0, 1) of the array in the result", fixed = TRUE)
  # A NUL that ends the string is a NUL too; the string before any is whole.
  expect_error(variantToR(.Call(testRoutine("R_testBstrVariant"), c(97L, 0L))), "character 2 of 2",
               fixed = TRUE)
  expect_identical(variantToR(.Call(testRoutine("R_testBstrVariant"), c(97L, 98L))), "ab")
})
