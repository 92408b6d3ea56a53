# Values without a VARIANT form travel as new COM objects that
# createCOMObject() makes; what a client can do with each.

# A server whose method returns whatever `value` holds when called.
returner <- function() {
  env <- new.env()
  env$obj <- comObject(methods = list(get = function() env$value))
  env
}

# The object a client receives for x, as a COMIDispatch reference.
received <- function(x) {
  env <- returner()
  env$value <- x
  on.exit(comRelease(env$obj))
  comCall(env$obj, "get")
}

test_that("a new object lives while the client's VARIANT or R's handle holds it", {
  handle <- NULL
  destroyed <- 0
  make <- function(x) {
    handle <<- comObject(properties = x, destroy = function() destroyed <<- destroyed + 1)
    handle
  }
  env <- returner()
  env$value <- list(a = 1)
  withPackageFunction("createCOMObject", make, {
    raw <- comInvoke(env$obj, comIDs(env$obj, "get"), "method", raw = TRUE)
  })
  expect_identical(variantInfo(raw$value)$typeName, "VT_DISPATCH")
  # The handle keeps its own count; the VARIANT holds one of its own.
  expect_equal(countOf(handle), 2)
  rm(raw)
  gc()
  expect_equal(countOf(handle), 1)
  expect_equal(destroyed, 0)
  rm(handle)
  gc()
  expect_equal(destroyed, 1)
  comRelease(env$obj)
})

test_that("a declined value travels as an ordinary value", {
  env <- returner()
  cases <- list(
    list(answer = NULL, value = list(a = 1, b = "x"), type = "VT_ARRAY|VT_VARIANT"),
    list(answer = list(1), value = list(a = 1, b = "x"), type = "VT_ARRAY|VT_VARIANT"),
    list(answer = NULL, value = structure(2.5, class = "difftime", units = "secs"),
         type = "VT_R8"),
    list(answer = NULL, value = matrix(1:4, 2), type = "VT_ARRAY|VT_I4")
  )
  for (case in cases) {
    env$value <- case$value
    raw <- withPackageFunction("createCOMObject", function(x) case$answer,
                      comInvoke(env$obj, comIDs(env$obj, "get"), "method", raw = TRUE))
    expect_identical(variantInfo(raw$value)$typeName, case$type, label = case$type)
  }
  comRelease(env$obj)
})

test_that("a failure to make an object is an R error that reaches the client", {
  env <- returner()
  env$value <- list(a = 1)
  e <- withPackageFunction("createCOMObject", function(x) stop("refused"),
                           withoutStderr(comErrorOf(comCall(env$obj, "get"))))
  expect_identical(e$status, hresult("DISP_E_EXCEPTION"))
  expect_identical(e$name, "E_FAIL")
  expect_identical(e$description, "Can't create COM object")
  comRelease(env$obj)
})

test_that("a named list becomes an object of its elements", {
  obj <- received(list(Name = "Ada", born = 1815, name2 = NULL,
                       greet = function(who) paste("Hello,", who),
                       address = list(city = "London"), NAME = "dropped", "unnamed"))
  expect_s4_class(obj, "COMIDispatch")
  expect_identical(comGet(obj, "name"), "Ada")
  comSet(obj, "born", .value = 1816)
  expect_identical(comGet(obj, "BORN"), 1816)
  expect_identical(comCall(obj, "Greet", "Grace"), "Hello, Grace")
  expect_identical(comGet(comGet(obj, "address"), "City"), "London")
  expect_equal(idsStatus(obj, "unnamed")$status, hresult("DISP_E_UNKNOWNNAME"))
})

test_that("a classed list becomes an object of read-only elements", {
  obj <- received(structure(list(estimate = 2.5, method = "test"), class = "htest"))
  expect_identical(comGet(obj, "Estimate"), 2.5)
  expect_identical(comErrorOf(comSet(obj, "method", .value = "x"))$name, "DISP_E_MEMBERNOTFOUND")
})

test_that("a data frame becomes a table", {
  expectNoLeaks(local({
    frame <- data.frame(id = 1:3, name = c("a", "b", "c"),
                        kind = factor(c("x", "y", "x")),
                        day = as.Date(c("2024-01-01", "2024-01-02", "2024-01-03")),
                        Rows = c(7, 8, 9))
    obj <- received(frame)
    expect_identical(comGet(obj, "rows"), 3L)
    expect_identical(comGet(obj, "Columns"), 5L)
    expect_identical(comGet(obj, "Names"), names(frame))
    expect_identical(comGet(obj, "Name"), c("a", "b", "c"))
    expect_identical(comGet(obj, "kind"), c("x", "y", "x"))
    expect_identical(comCall(obj, "value", 2, "NAME"), "b")
    expect_identical(comCall(obj, "Value", 3, 1), 3L)
    expect_identical(comCall(obj, "value", 1), list(1L, "a", "x", new("COMDate", 45292), 7))
    whole <- variantInfo(comInvoke(obj, 0L, "get", raw = TRUE)$value)
    expect_identical(whole[c("typeName", "dims")],
                     list(typeName = "VT_ARRAY|VT_VARIANT", dims = c(3L, 5L)))
    expect_identical(whole$elements[[10]][c("typeName", "value")],
                     list(typeName = "VT_DATE", value = 45292))
    expect_identical(comErrorOf(comCall(obj, "value", 4))$description, "No such row: 4")
  }))
})

test_that("a factor becomes its labels, and dates become COM dates", {
  f <- received(factor(c("lo", "hi", "lo"), levels = c("lo", "hi")))
  expect_identical(comInvoke(f, 0L, "get"), c("lo", "hi", "lo"))
  expect_identical(comCall(f, "Value", 2), "hi")
  expect_identical(comGet(f, "levels"), c("lo", "hi"))
  expect_identical(comGet(f, "codes"), c(1L, 2L, 1L))
  # Asked for directly: a converted date travels as a VT_DATE itself.
  d <- createCOMObject(as.Date("2024-01-01"))
  on.exit(comRelease(d), add = TRUE)
  value <- variantInfo(comInvoke(d, 0L, "get", raw = TRUE)$value)
  expect_identical(value[c("typeName", "value")], list(typeName = "VT_DATE", value = 45292))
  t <- createCOMObject(as.POSIXct("2024-01-01 18:00:00"))
  on.exit(comRelease(t), add = TRUE)
  expect_equal(variantInfo(comInvoke(t, 0L, "get", raw = TRUE)$value)$value, 45292.75)
  expect_identical(comGet(t, "count"), 1L)
})

test_that("an S4 object becomes a server of its generics, or of its slots", {
  setClass("QuillTestPoint", representation(x = "numeric", y = "numeric"), where = globalenv())
  setClass("QuillTestPlain", representation(label = "character"), where = globalenv())
  setGeneric("quillTestNorm", function(p) standardGeneric("quillTestNorm"), where = globalenv())
  setMethod("quillTestNorm", "QuillTestPoint", function(p) sqrt(p@x^2 + p@y^2),
            where = globalenv())
  on.exit({
    removeGeneric("quillTestNorm", where = globalenv())
    removeClass("QuillTestPoint", where = globalenv())
    removeClass("QuillTestPlain", where = globalenv())
  })
  point <- received(new("QuillTestPoint", x = 3, y = 4))
  expect_identical(comCall(point, "quillTestNorm"), 5)
  plain <- received(new("QuillTestPlain", label = "tag"))
  expect_identical(comGet(plain, "Label"), "tag")
})

test_that("the package's own values and plain classed vectors are declined", {
  foreign <- countingObject()
  declined <- list(
    structure(1:3, class = "AsIs"),
    structure(60, class = "difftime", units = "secs"),
    new("HResult", 5),
    referenceOf(foreign, "COMUnknown"),
    .Call(QuillServer:::R_createVariant, 10L),
    1:3,
    # Matrices and arrays, of lists too, travel as arrays.
    matrix(c(1.5, 2.5), 1, dimnames = list(NULL, c("p", "q"))),
    array(list(1, "a"), c(1, 1, 2))
  )
  for (x in declined) expect_null(createCOMObject(x), label = class(x)[1])
})
