# The toolkit itself: VARTYPE names, exact VARIANTs and their descriptions.

test_that("VARTYPE names and codes translate both ways", {
  names <- c("VT_EMPTY", "VT_I4", "VT_BYREF|VT_I4", "VT_ARRAY|VT_VARIANT",
             "VT_BYREF|VT_ARRAY|VT_BSTR", "VT_VECTOR|VT_UI1", "VT_DECIMAL")
  codes <- c(0L, 3L, 16387L, 8204L, 24584L, 4113L, 14L)
  expect_identical(vapply(names, vartypeCode, 0L, USE.NAMES = FALSE), codes)
  expect_identical(vapply(codes, vartypeName, ""), names)
  # One name per code, NA for NA, with no names of its own.
  expect_identical(vartypeName(c(codes, NA)), c(names, NA))
  expect_identical(vartypeName(integer()), character())
  expect_identical(vartypeCode(" VT_ARRAY | VT_R8 "), 8197L)
  expect_identical(vartypeName(15L), "15")
  expect_error(vartypeCode("VT_NOPE"), "`type` has unknown VARTYPE names: VT_NOPE", fixed = TRUE)
})

test_that("variant() makes exactly the type asked for", {
  cases <- list(
    list(value = 3, type = "VT_I2", info = list(value = 3L)),
    list(value = -128, type = "VT_I1", info = list(value = -128L)),
    list(value = 255, type = "VT_UI1", info = list(value = 255L)),
    list(value = 2^33, type = "VT_I8", info = list(value = 2^33)),
    list(value = 0.25, type = "VT_R4", info = list(value = 0.25)),
    list(value = 12.3456, type = "VT_CY", info = list(value = 12.3456)),
    list(value = -1.25, type = "VT_DECIMAL", info = list(value = -1.25, scale = 2L, sign = 128L)),
    list(value = TRUE, type = "VT_BOOL", info = list(value = -1L)),
    list(value = 1, type = "VT_BOOL", info = list(value = 1L)),
    list(value = NULL, type = "VT_ERROR", info = list(value = -2147352572L)),
    list(value = 0x80004005, type = "VT_ERROR", info = list(value = -2147467259L)),
    list(value = "h\u00e9", type = "VT_BSTR", info = list(value = "h\u00e9", length = 2L)),
    list(value = NULL, type = "VT_BSTR", info = list(value = NULL, length = 0L)),
    list(value = NULL, type = "VT_DISPATCH", info = list(pointer = NULL)),
    list(value = NULL, type = "VT_NULL", info = list(value = NULL))
  )
  for (case in cases) {
    info <- variantInfo(withGcTorture(variant(case$value, case$type)))
    label <- paste(case$type, deparse(case$value))
    expect_identical(info$typeName, case$type, label = label)
    expect_identical(info[names(case$info)], case$info, label = label)
  }
})

test_that("variant() refuses values that do not fit the type", {
  refusals <- list(
    list(value = 70000, type = "VT_I2", error = "Can't make a VARIANT of type 2"),
    list(value = -1, type = "VT_UI4", error = "Can't make a VARIANT of type 19"),
    list(value = "1", type = "VT_R8", error = "takes one number"),
    list(value = c(1, 2), type = "VT_I4", error = "takes one number"),
    list(value = 1, type = "VT_EMPTY", error = "takes no value"),
    list(value = 1, type = "VT_BSTR", error = "takes one string"),
    list(value = 1, type = "VT_DISPATCH", error = "COMIDispatch"),
    list(value = 2^32, type = "VT_ERROR", error = "32-bit status code"),
    list(value = NULL, type = "VT_RECORD", error = "VT_RECORD"),
    list(value = 1:2, type = "VT_ARRAY|VT_EMPTY", error = "Can't make an array"),
    list(value = new.env(), type = "VT_ARRAY|VT_I4", error = "vector or a list"),
    list(value = 1, type = "VT_NOPE", error = "unknown VARTYPE name")
  )
  expectNoLeaks(for (case in refusals) {
    expect_error(variant(case$value, case$type), case$error, label = case$type)
  })
})

test_that("array VARIANTs have the shape and bounds of their R value", {
  info <- variantInfo(variant(array(1:24, c(2, 3, 4)), "VT_ARRAY|VT_I4", lbound = c(1L, 0L, -1L)))
  expect_identical(info$dims, c(2L, 3L, 4L))
  expect_identical(info$lbounds, c(1L, 0L, -1L))
  expect_identical(vapply(info$elements, `[[`, 0L, "value"), 1:24)
  none <- variantInfo(variant(NULL, "VT_ARRAY|VT_R8"))
  expect_identical(none$dims, integer(0))
  expect_null(none$elements)
})

test_that("by-reference VARIANTs own the storage they point to", {
  expectNoLeaks(local({
    v <- variant("abc", "VT_BYREF|VT_BSTR")
    expect_identical(variantInfo(v)$target, list(type = 8L, typeName = "VT_BSTR",
                                                 value = "abc", length = 3L))
    inner <- variant(c(1, 2), "VT_ARRAY|VT_R8")
    w <- variant(inner, "VT_BYREF|VT_VARIANT")
    expect_identical(variantInfo(w)$target[-1], variantInfo(inner)[-1])
    expect_null(variantInfo(variant(NULL, "VT_BYREF|VT_R8"))$target)
    # A conversion stores the value, which outlives the original's storage.
    copy <- rToVariant(variant(5L, "VT_BYREF|VT_I4"))
    gc()
    expect_identical(variantInfo(copy)[c("typeName", "value")],
                     list(typeName = "VT_I4", value = 5L))
    rm(v, inner, w, copy)
  }))
})

test_that("variantInfo() describes holders and refuses other values", {
  holder <- withoutStderr(variantToR(variant(5, "VT_UI8")))
  expect_identical(variantInfo(holder)[c("typeName", "value")],
                   list(typeName = "VT_UI8", value = 5))
  expect_error(variantInfo(1), "Not a VARIANT")
  expect_error(variantInfo(new("externalptr")), "Not a VARIANT")
  expect_error(variantToR("x"), "`v` must be an R-held VARIANT", class = "QuillServer_error_argument")
})

test_that("an interface VARIANT shows its pointer and owns a count", {
  object <- countingObject()
  before <- countsOf(object)[["refs"]]
  v <- variant(referenceOf(object, "COMUnknown"), "VT_UNKNOWN")
  expect_equal(countsOf(object)[["refs"]], before + 1)
  expect_match(variantInfo(v)$pointer, "[0-9a-fA-F]{6,}")
  rm(v)
  expect_equal(countsOf(object)[["refs"]], before)
})
