# By-reference I4, R8 and BOOL arguments: read and written while the call
# runs, refused after it. variantToR(v, FUN) stands in for a client's call:
# FUN is the method, v's storage the client's variable. The other kinds, and
# comObject methods, are in test-output-arguments.R.

getRef <- function(ptr) .Call(QuillServer:::R_getDynamicVariantValue, ptr)
setRef <- function(ptr, value) .Call(QuillServer:::R_setDynamicVariantValue, ptr, value)
stored <- function(v) variantInfo(v)$target$value

test_that("a method reads the client's variable and stores into it", {
  cases <- list(
    list(type = "VT_BYREF|VT_I4", start = 7L, read = 7L, write = 42L, stored = 42L),
    list(type = "VT_BYREF|VT_R8", start = 2.5, read = 2.5, write = 3.25, stored = 3.25),
    list(type = "VT_BYREF|VT_BOOL", start = TRUE, read = TRUE, write = FALSE, stored = 0L),
    list(type = "VT_BYREF|VT_BOOL", start = FALSE, read = FALSE, write = TRUE, stored = -1L),
    # Stored values are converted as results are, then coerced to the
    # variable's type by the platform's rules.
    list(type = "VT_BYREF|VT_I4", start = 1L, read = 1L, write = 3.9, stored = 4L),
    list(type = "VT_BYREF|VT_I4", start = 1L, read = 1L, write = 2.5, stored = 2L),
    list(type = "VT_BYREF|VT_I4", start = 1L, read = 1L, write = NULL, stored = 0L),
    list(type = "VT_BYREF|VT_R8", start = 0, read = 0, write = 5L, stored = 5),
    list(type = "VT_BYREF|VT_R8", start = 0, read = 0, write = "1.5", stored = 1.5),
    list(type = "VT_BYREF|VT_BOOL", start = FALSE, read = FALSE, write = 2, stored = -1L)
  )
  expectNoLeaks(local(for (case in cases) {
    v <- variant(case$start, case$type)
    label <- paste(case$type, deparse(case$write))
    seen <- withGcTorture(variantToR(v, function(ref) {
      before <- value(ref)
      value(ref) <- case$write
      list(class = class(ref), before = before, type = ref@type)
    }))
    expect_identical(seen$class, structure("VARIANTReference", package = "QuillServer"))
    expect_identical(seen$before, case$read, label = label)
    expect_identical(seen$type, bitwAnd(vartypeCode(case$type), 0xFFF), label = label)
    expect_identical(stored(v), case$stored, label = label)
    # The variable's type is not changed by a write.
    expect_identical(variantInfo(v)$typeName, case$type, label = label)
  }))
})

test_that("a reference writes only trace lines of its own kind", {
  v <- variant(7L, "VT_BYREF|VT_I4")
  seen <- observe(variantToR(v, function(ref) value(ref)))
  expect_identical(seen$value, 7L)
  # Reading converts a copy of the value, the by-value way.
  expect_identical(seen$log, c("Converting VARIANT to R 16387",
                               "ISBYREF() in convertDCOMObjectToR: ref type 3",
                               "Converting VARIANT to R 3", "Finished convertDCOMObjectToR"))
})

test_that("a reference is refused once its call has returned", {
  v <- variant(7L, "VT_BYREF|VT_I4")
  kept <- variantToR(v)
  expect_s4_class(kept, "VARIANTReference")
  expect_error(value(kept), "no longer valid")
  expect_error(value(kept) <- 1L, "no longer valid")
  expect_identical(stored(v), 7L)
  expect_output(print(kept), "no longer valid")

  escaped <- NULL
  variantToR(v, function(ref) escaped <<- ref)
  expect_error(value(escaped), "no longer valid")

  # Also when the method fails.
  expect_error(variantToR(v, function(ref) {
    escaped <<- ref
    stop("method failed")
  }), "method failed")
  expect_error(value(escaped), "no longer valid")
})

test_that("nested calls end their own references only", {
  outer <- variant(1L, "VT_BYREF|VT_I4")
  inner <- variant(2.5, "VT_BYREF|VT_R8")
  seen <- variantToR(outer, function(outerRef) {
    innerRef <- variantToR(inner, function(ref) ref)
    value(outerRef) <- 10L
    list(outer = value(outerRef), inner = tryCatch(value(innerRef), error = conditionMessage))
  })
  expect_identical(seen$outer, 10L)
  expect_match(seen$inner, "no longer valid")
  expect_identical(stored(outer), 10L)
})

test_that("values that cannot be stored are refused, and the variable keeps its value", {
  refusals <- list(
    list(type = "VT_BYREF|VT_I4", start = 1L, write = "abc", error = "DISP_E_TYPEMISMATCH"),
    list(type = "VT_BYREF|VT_I4", start = 1L, write = 1e10, error = "DISP_E_OVERFLOW"),
    # A missing value is Null, which no typed variable holds.
    list(type = "VT_BYREF|VT_I4", start = 1L, write = NA_real_, error = "DISP_E_TYPEMISMATCH"),
    list(type = "VT_BYREF|VT_I4", start = 1L, write = NA_integer_, error = "DISP_E_TYPEMISMATCH"),
    list(type = "VT_BYREF|VT_BOOL", start = FALSE, write = NA, error = "DISP_E_TYPEMISMATCH"),
    list(type = "VT_BYREF|VT_R8", start = 1, write = c(1.5, 9), error = "DISP_E_TYPEMISMATCH"),
    list(type = "VT_BYREF|VT_R8", start = 1, write = list(2), error = "DISP_E_TYPEMISMATCH"),
    list(type = "VT_BYREF|VT_BOOL", start = TRUE, write = "maybe", error = "DISP_E_TYPEMISMATCH")
  )
  # A value with no VARIANT form at all is refused as such, naming its type.
  v <- variant(1, "VT_BYREF|VT_R8")
  e <- tryCatch(variantToR(v, function(ref) value(ref) <- 1i), error = identity)
  expect_s3_class(e, "QuillServer_error_conversion")
  expect_identical(conditionMessage(e), paste("Can't store that value in the by-reference argument:",
                                              "a complex vector (R type \"complex\") cannot be sent to a client"))
  expect_identical(stored(v), 1)
  for (case in refusals) {
    v <- variant(case$start, case$type)
    label <- paste(case$type, deparse(case$write))
    message <- variantToR(v, function(ref) {
      tryCatch({
        suppressWarnings(value(ref) <- case$write)
        "stored"
      }, error = conditionMessage)
    })
    expect_match(message, paste0("^Can't store that value in the by-reference argument, a ",
                                 case$type, " variable: ", case$error), label = label)
    expect_identical(stored(v), variantInfo(variant(case$start, case$type))$target$value,
                     label = label)
  }
})

test_that("the accessors check what they are given", {
  expect_error(getRef("x"), "Argument to R_getVariantRef must be an external pointer",
               fixed = TRUE)
  expect_error(setRef(1L, 2L), "Argument to R_getVariantRef must be an external pointer",
               fixed = TRUE)
  otherTag <- variant(1L, "VT_I4")
  expect_error(getRef(otherTag), "Argument to R_getVariantRef does not have the correct tag.",
               fixed = TRUE)
  expect_error(setRef(otherTag, 1L), "does not have the correct tag.", fixed = TRUE)
  stderrOf(holder <- variantToR(variant(NULL, "VT_ERROR")))
  expect_error(getRef(holder@ref), "does not have the correct tag.", fixed = TRUE)
})

test_that("a reference to a null pointer is refused at its use", {
  v <- variant(NULL, "VT_BYREF|VT_I4")
  message <- variantToR(v, function(ref) tryCatch(value(ref), error = conditionMessage))
  expect_match(message, "points to no storage")
})

test_that("a failing reference constructor gives the method NULL", {
  v <- variant(3L, "VT_BYREF|VT_I4")
  argument <- "unset"
  reported <- withPackageFunction(
    "createDynamicVariantReference", function(ptr, type) stop("no references"),
    capture.output(argument <- variantToR(v, function(ref) ref), type = "message"))
  expect_null(argument)
  expect_match(reported, "no references", all = FALSE)
})

test_that("an array made in R holds the values of by-reference elements", {
  v <- variant(list(variant(4L, "VT_BYREF|VT_I4"), variant(TRUE, "VT_BYREF|VT_BOOL")),
               "VT_ARRAY|VT_VARIANT")
  elements <- variantInfo(v)$elements
  expect_identical(vapply(elements, `[[`, "", "typeName"), c("VT_I4", "VT_BOOL"))
  expect_identical(variantToR(v), list(4L, TRUE))
})
