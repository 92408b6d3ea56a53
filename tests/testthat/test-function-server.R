# Function-list servers call R functions by name at every call; S4-object
# servers put their object first in every call.

test_that("names are positions from 1 in the vector, and the function is found at call time", {
  obj <- functionServer(c("quillTestF", "quillTestG"))
  expect_identical(comIDs(obj, "quillTestG"), 2L)
  expect_identical(comIDs(obj, "quilltestg"), 2L)
  expect_equal(idsStatus(obj, "quillTestH")$status, hresult("DISP_E_UNKNOWNNAME"))
  withGlobal("quillTestG", function(x, y) paste("first", x, y), {
    expect_identical(comCall(obj, "quillTestG", "a", "b"), "first b a")
    assign("quillTestG", function(...) "second", envir = globalenv())
    expect_identical(comCall(obj, "quillTestG"), "second")
  })
  # Not defined now: R's error reaches the client.
  seen <- invokeStatus(obj, 2L, 1L)
  expect_equal(seen$status, hresult("DISP_E_EXCEPTION"))
  expect_identical(seen$excepinfo$source, "RCOMFunctionsObject")
  expect_match(seen$excepinfo$description, "quillTestG")
  for (id in c(-1L, 0L, 3L)) {
    expect_equal(invokeStatus(obj, id, 1L)$status, hresult("DISP_E_MEMBERNOTFOUND"), label = id)
  }
  expect_equal(countOf(obj), 1)
  comRelease(obj)
})

test_that("an NA name is no member, and only character vectors are served", {
  obj <- functionServer(c(NA, "quillTestF"))
  expect_equal(invokeStatus(obj, 1L, 1L)$status, hresult("DISP_E_MEMBERNOTFOUND"))
  expect_identical(comIDs(obj, "quillTestF"), 2L)
  comRelease(obj)
  expect_error(.Call(QuillServer:::R_RCOMFunctionsObject, list("f")),
               "Function names must be a character vector")
  for (names in list(42, list("f"), TRUE, NULL))
    expect_error(functionServer(names), "`names` must be the names of R functions",
                 class = "QuillServer_error_argument")
})

test_that("an S4-object server calls generics with its object first", {
  setClass("QuillTestSquare", representation(side = "numeric"), where = globalenv())
  setGeneric("quillTestArea", function(shape, ...) standardGeneric("quillTestArea"),
             where = globalenv())
  setMethod("quillTestArea", "QuillTestSquare", function(shape, ...) {
    list(side = shape@side, rest = list(...))
  }, where = globalenv())
  on.exit({
    removeGeneric("quillTestArea", where = globalenv())
    removeClass("QuillTestSquare", where = globalenv())
  })
  obj <- s4Server(new("QuillTestSquare", side = 3), "quillTestArea")
  # Nothing else holds the object: the server keeps it.
  gc()
  expect_identical(comIDs(obj, "QUILLTESTAREA"), 1L)
  result <- comInvoke(obj, 1L, "method", raw = TRUE)$value
  expect_identical(variantInfo(result)$typeName, "VT_DISPATCH")
  rm(result)
  # The call is f(object, rgvarg[0], rgvarg[1], ...); its result, a list,
  # is caught where it becomes a COM object.
  seen <- NULL
  catchResult <- function(x) {
    seen <<- x
    NULL
  }
  withPackageFunction("createCOMObject", catchResult, comInvoke(obj, 1L, "method", list("c", "b", "a")))
  expect_identical(seen, list(side = 3, rest = list("c", "b", "a")))
  withPackageFunction("createCOMObject", catchResult, comInvoke(obj, 1L, "method"))
  expect_identical(seen, list(side = 3, rest = list()))
  expect_error(.Call(QuillServer:::R_RCOMS4Object, 1, 2),
               "Generic function names must be a character vector")
  gc()
  expect_equal(countOf(obj), 1)
  comRelease(obj)
})

test_that("an S4-object server serves by default the generics with a method for the class", {
  setClass("QuillTestShape", representation("VIRTUAL"), where = globalenv())
  setClass("QuillTestCircle", contains = "QuillTestShape", representation(r = "numeric"),
           where = globalenv())
  setGeneric("quillTestName", function(x) standardGeneric("quillTestName"), where = globalenv())
  setGeneric("quillTestRadius", function(x) standardGeneric("quillTestRadius"),
             where = globalenv())
  setGeneric("quillTestOther", function(x) standardGeneric("quillTestOther"), where = globalenv())
  setMethod("quillTestName", "QuillTestShape", function(x) "a shape", where = globalenv())
  setMethod("quillTestRadius", "QuillTestCircle", function(x) x@r, where = globalenv())
  setMethod("quillTestOther", "numeric", function(x) "other", where = globalenv())
  on.exit({
    for (g in c("quillTestName", "quillTestRadius", "quillTestOther"))
      removeGeneric(g, where = globalenv())
    removeClass("QuillTestCircle", where = globalenv())
    removeClass("QuillTestShape", where = globalenv())
  })
  obj <- s4Server(new("QuillTestCircle", r = 2))
  expect_identical(comCall(obj, "quillTestName"), "a shape")
  expect_identical(comCall(obj, "quillTestRadius"), 2)
  expect_equal(idsStatus(obj, "quillTestOther")$status, hresult("DISP_E_UNKNOWNNAME"))
  expect_equal(idsStatus(obj, "show")$status, hresult("DISP_E_UNKNOWNNAME"))
  comRelease(obj)
  expect_error(s4Server(1), "`object` must be an S4 object", fixed = TRUE)
})
