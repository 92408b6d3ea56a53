# R values reaching a client: the conversion ladder, rung by rung.

# What the client receives for x: the description of the VARIANT.
received <- function(x) variantInfo(rToVariant(x))

# R's own type code of x, as the trace line prints it.
rTypeCode <- function(x) {
  c("NULL" = 0L, closure = 3L, logical = 10L, integer = 13L, double = 14L, complex = 15L,
    character = 16L, list = 19L, externalptr = 22L, raw = 24L, S4 = 25L)[[typeof(x)]]
}

ladder <- list(
  list(x = NULL, type = "VT_EMPTY"),
  list(x = character(0), type = "VT_EMPTY"),
  list(x = numeric(0), type = "VT_EMPTY"),
  list(x = list(), type = "VT_EMPTY"),
  list(x = 1L, type = "VT_I4", value = 1L),
  list(x = NA_integer_, type = "VT_NULL"),
  list(x = 2.5, type = "VT_R8", value = 2.5),
  list(x = NA_real_, type = "VT_NULL"),
  list(x = NaN, type = "VT_R8", value = NaN),
  list(x = c(a = 2), type = "VT_R8", value = 2),
  list(x = TRUE, type = "VT_BOOL", value = -1L),
  list(x = FALSE, type = "VT_BOOL", value = 0L),
  list(x = NA, type = "VT_NULL"),
  list(x = "abc", type = "VT_BSTR", value = "abc", length = 3L),
  list(x = "", type = "VT_BSTR", value = "", length = 0L),
  list(x = NA_character_, type = "VT_NULL"),
  list(x = new("COMDate", 38000), type = "VT_DATE", value = 38000),
  list(x = new("COMCurrency", 1.5), type = "VT_CY", value = 1.5),
  list(x = new("COMDecimal", 2), type = "VT_DECIMAL", value = 2),
  # No rung of its own: a classed value, declined as a COM object, then a number.
  list(x = new("HResult", -2147467259), type = "VT_R8", value = -2147467259),
  list(x = c(1, 2, 3), type = "VT_ARRAY|VT_R8"),
  list(x = list(1), type = "VT_ARRAY|VT_VARIANT"),
  # Named lists and classed values are offered as COM objects first;
  # declined, they go on as ordinary vectors.
  list(x = list(a = 1, b = "z"), type = "VT_ARRAY|VT_VARIANT"),
  list(x = factor(c("u", "v")), type = "VT_ARRAY|VT_I4"),
  list(x = data.frame(a = 1:2), type = "VT_ARRAY|VT_VARIANT"),
  # Matrices and arrays keep their shape, of one element too, whatever
  # their class.
  list(x = matrix(1:4, 2), type = "VT_ARRAY|VT_I4", dims = c(2L, 2L)),
  list(x = matrix(7L), type = "VT_ARRAY|VT_I4", dims = c(1L, 1L)),
  list(x = array(c(TRUE, FALSE), c(1, 1, 2)), type = "VT_ARRAY|VT_BOOL", dims = c(1L, 1L, 2L)),
  list(x = table(c("a", "b", "b"), c("x", "y", "y")), type = "VT_ARRAY|VT_I4", dims = c(2L, 2L)),
  list(x = complex(0), type = "VT_EMPTY"),
  # Bytes are an array at any length.
  list(x = as.raw(1), type = "VT_ARRAY|VT_UI1"),
  list(x = raw(0), type = "VT_EMPTY"),
  # R's dates are OLE Automation dates (days since 30 December 1899).
  list(x = as.Date("2024-01-01"), type = "VT_DATE", value = 45292),
  list(x = as.POSIXct("2024-01-01 18:00:00"), type = "VT_DATE", value = 45292.75),
  list(x = new("COMDate", numeric(0)), type = "VT_EMPTY")
)

test_that("each kind of R value takes its rung of the ladder, with one trace line", {
  # Offered values are declined here, so that they go on down the ladder.
  withPackageFunction("createCOMObject", function(obj) NULL, expectNoLeaks(local(for (case in ladder) {
    label <- deparse(case$x)[1]
    seen <- observe(rToVariant(case$x))
    info <- variantInfo(seen$value)
    expect_identical(info$typeName, case$type, label = label)
    if (!is.null(case$value)) expect_identical(info$value, case$value, label = label)
    if (!is.null(case$length)) expect_identical(info$length, case$length, label = label)
    if (!is.null(case$dims)) expect_identical(info$dims, case$dims, label = label)
    expect_identical(seen$log[1], sprintf("Type of argument %d", rTypeCode(case$x)),
                     label = label)
  })))
})

test_that("a value with no VARIANT form is refused, never sent as Empty", {
  # Offered values are declined here, as createCOMObject() declines some.
  refused <- list(
    list(x = 1 + 2i, says = "a complex vector (R type \"complex\")"),
    list(x = c(1i, 2i), says = "a complex vector (R type \"complex\")",
         notice = "Array case not handled yet for R type 15"),
    list(x = function() NULL, says = "a function (R type \"closure\")"),
    list(x = sum, says = "a function (R type \"builtin\")"),
    list(x = structure(function() 1, class = "odd"), says = "a function (R type \"closure\")"),
    list(x = new.env(), says = "an environment (R type \"environment\")"),
    list(x = list2env(list(a = 1, b = 2)), says = "an environment (R type \"environment\")"),
    list(x = quote(a), says = "a symbol (R type \"symbol\")"),
    list(x = quote(f(x)), says = "a call (R type \"language\")"),
    list(x = expression(a, b), says = "an expression vector (R type \"expression\")",
         notice = "Array case not handled yet for R type 20"),
    list(x = pairlist(a = 1, b = 2), says = "a pairlist (R type \"pairlist\")"),
    list(x = new("externalptr"), says = "an external pointer (R type \"externalptr\")"),
    # Inside a list, and inside a list inside a list.
    list(x = list(1, 2i), says = "a complex vector (R type \"complex\")", type = "complex"),
    list(x = list("a", list(TRUE, mean)), says = "a function (R type \"closure\")", type = "closure")
  )
  withPackageFunction("createCOMObject", function(obj) NULL, expectNoLeaks(local(for (case in refused) {
    label <- deparse(case$x)[1]
    message <- paste(case$says, "cannot be sent to a client")
    seen <- observe(tryCatch(rToVariant(case$x), error = identity))
    e <- seen$value
    expect_s3_class(e, c("QuillServer_error_conversion", "DISP_E_TYPEMISMATCH", "COMError"))
    expect_identical(conditionMessage(e), message, label = label)
    expect_identical(e$rType, if (is.null(case$type)) typeof(case$x) else case$type, label = label)
    expect_identical(e$code, hresult("DISP_E_TYPEMISMATCH"))
    expect_true(message %in% seen$log, label = label)
    expect_identical(seen$notices, if (is.null(case$notice)) character() else case$notice, label = label)
    expect_identical(seen$stderr, character(), label = label)
  })))
})

test_that("a list converts element by element, each with its own trace line", {
  seen <- observe(rToVariant(list(1, "a", list(2L, TRUE))))
  expect_identical(seen$log, sprintf("Type of argument %d", c(19, 14, 16, 19, 13, 10)))
  elements <- variantInfo(seen$value)$elements
  expect_identical(vapply(elements, `[[`, "", "typeName"),
                   c("VT_R8", "VT_BSTR", "VT_ARRAY|VT_VARIANT"))
  expect_identical(vapply(elements[[3]]$elements, `[[`, "", "typeName"), c("VT_I4", "VT_BOOL"))
})

test_that("an R-held VARIANT travels as an independent copy of itself", {
  original <- variant(c(1.5, 2.5), "VT_ARRAY|VT_R8")
  before <- liveCounts()
  seen <- observe(rToVariant(original))
  expect_identical(seen$log, "Type of argument 22")
  expect_equal(liveCounts()[["safeArrays"]] - before[["safeArrays"]], 1)
  expect_identical(variantInfo(seen$value)[-1], variantInfo(original)[-1])
  # Exact types survive inside lists too.
  inList <- variantInfo(rToVariant(list(variant(3, "VT_I2"), variant(NULL, "VT_NULL"))))
  expect_identical(vapply(inList$elements, `[[`, "", "typeName"), c("VT_I2", "VT_NULL"))
})

test_that("a COM reference travels as the same pointer with one more count", {
  object <- countingObject()
  ref <- referenceOf(object)
  before <- countsOf(object)
  seen <- observe(rToVariant(ref))
  expect_identical(seen$log, "Type of argument 25")
  info <- variantInfo(seen$value)
  expect_identical(info$typeName, "VT_DISPATCH")
  expect_identical(info$pointer, variantInfo(variant(ref, "VT_DISPATCH"))$pointer)
  expect_equal(countsOf(object)[["refs"]] - before[["refs"]], 1)
  rm(seen, info)
  expect_equal(countsOf(object)[["refs"]], before[["refs"]])
  expect_error(rToVariant(new("COMIDispatch")), "holds no COM interface", fixed = TRUE)
})

test_that("values offered as COM objects go to createCOMObject, whose object the client gets", {
  handle <- comObject(methods = list(ping = function() "pong"))
  offered <- list()
  made <- function(obj) {
    offered[[length(offered) + 1]] <<- obj
    handle
  }
  values <- list(list(a = 1), factor("u"), data.frame(a = 1))
  withPackageFunction("createCOMObject", made, for (x in values) {
    v <- rToVariant(x)
    expect_identical(variantInfo(v)$typeName, "VT_DISPATCH")
    # The VARIANT holds a count of its own, given back when it is freed.
    expect_equal(countOf(handle), 2)
    rm(v)
    gc()
    expect_equal(countOf(handle), 1)
  })
  expect_identical(offered, values)
  # Typed numbers, unnamed lists and matrices are not offered.
  offered <- list()
  withPackageFunction("createCOMObject", made, {
    rToVariant(new("COMDate", 1))
    rToVariant(list(1, 2))
    rToVariant(matrix(list(a = 1, b = 2), 1))
  })
  expect_identical(offered, list())
  # An external pointer that is no server is declined, never read as one.
  foreign <- countingObject()
  withPackageFunction("createCOMObject", function(obj) foreign,
                      expect_identical(variantInfo(rToVariant(list(a = 1)))$typeName,
                                       "VT_ARRAY|VT_VARIANT"))
  expect_equal(countsOf(foreign)[["addRef"]], 0)
  comRelease(handle)
})

test_that("a failing createCOMObject ends the conversion with an R error", {
  # R reports the failed call as usual before the conversion gives up.
  withPackageFunction("createCOMObject", function(obj) stop("no objects today"),
                      expect_error(capture.output(rToVariant(list(a = 1)), type = "message"),
                                   "^`x` is not usable: Can't create COM object$"))
})

test_that("an error inside a list leaves no array, string or VARIANT behind", {
  expectNoLeaks(expect_error(torturedError(rToVariant(list("a", "b", new("COMIDispatch")))),
                             "holds no COM interface", fixed = TRUE))
  expectNoLeaks(expect_error(torturedError(rToVariant(list(1, list("x", new("COMIDispatch"))))),
                             "holds no COM interface", fixed = TRUE))
})
