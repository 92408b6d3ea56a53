# Environment servers: a generator's named functions, addressed by position,
# called with the client's arguments as the client stored them.

arithmetic <- function() list(add = function(x, y) x + y, sub = function(x, y) x - y)

test_that("member names are positions from 1 among the generator's names, in any case when one fits", {
  obj <- environmentServer(arithmetic)
  unknown <- hresult("DISP_E_UNKNOWNNAME")
  cases <- list(
    list(names = "add", status = 0, ids = 1L),
    list(names = "sub", status = 0, ids = 2L),
    list(names = "mul", status = unknown, ids = -1L),
    list(names = "Add", status = 0, ids = 1L),
    list(names = "SUB", status = 0, ids = 2L),
    # The functions take their arguments by position: no argument name is known.
    list(names = c("sub", "y"), status = unknown, ids = c(2L, -1L))
  )
  for (case in cases) {
    seen <- idsStatus(obj, case$names)
    expect_equal(seen$status, case$status, label = case$names[1])
    expect_identical(seen$ids, case$ids, label = case$names[1])
  }
  expect_equal(idsStatus(obj, character())$status, hresult("E_INVALIDARG"))
  expect_equal(idsStatus(obj, strrep("a", 1000))$status, unknown)
  expect_equal(countOf(obj), 1)
  comRelease(obj)
})

test_that("a name in another letter case is unknown when several names fit it", {
  obj <- environmentServer(list(sub = function() "lower", SUB = function() "upper", Mul = function() "mul"))
  cases <- list(list(name = "sub", ids = 1L), list(name = "SUB", ids = 2L), list(name = "Sub", ids = -1L),
                list(name = "mul", ids = 3L), list(name = "MUL", ids = 3L))
  for (case in cases) expect_identical(idsStatus(obj, case$name)$ids, case$ids, label = case$name)
  expect_error(comCall(obj, "Sub"), class = "DISP_E_UNKNOWNNAME")
  # A client asking for the server's value (a script's "" & server) calls nothing.
  expect_error(comInvoke(obj, 0L, "get"), class = "DISP_E_MEMBERNOTFOUND")
  comRelease(obj)
})

test_that("names beyond ASCII are found in whatever encoding R holds them", {
  latin1 <- iconv("caf\u00e9", "UTF-8", "latin1")
  Encoding(latin1) <- "latin1"
  members <- list(function() 1, function() 2, function() 3)
  names(members) <- c("plain", "\u00e9t\u00e9", latin1)
  obj <- environmentServer(function() members)
  for (case in list(list("plain", 1L), list("\u00e9t\u00e9", 2L), list("caf\u00e9", 3L),
                    list("cafe", -1L))) {
    expect_identical(idsStatus(obj, case[[1]])$ids, case[[2]], label = case[[1]])
  }
  comRelease(obj)
})

test_that("a lookup logs the search; the first of equal names wins", {
  obj <- environmentServer(list(f = function() 1, f = function() 2))
  lines <- logLinesOf(ids <- comIDs(obj, "f"))
  expect_identical(ids, 1L)
  expect_match(lines[1], "^\\[RCOMEnvironment::GetIDsOfNames\\] ")
  expect_identical(lines[-1], c("Looking for method 'f'", "Method id for f = 1"))
  lines <- logLinesOf(idsStatus(obj, "g"))
  expect_identical(lines[-1], c("Looking for method 'g'", "Couldn't find method g"))
  expect_identical(comCall(obj, "f"), 1)
  comRelease(obj)
  unnamed <- environmentServer(function() list(function() 1))
  expect_equal(idsStatus(unnamed, "f")$status, hresult("DISP_E_UNKNOWNNAME"))
  comRelease(unnamed)
})

test_that("the generator runs once, and its functions share its environment", {
  runs <- 0
  lines <- logLinesOf(obj <- environmentServer(function() {
    runs <<- runs + 1
    n <- 0
    list(bump = function() n <<- n + 1, total = function() n)
  }))
  expect_identical(lines, c("[RCOMEnvironment]", "[end RCOMEnvironment]"))
  for (i in 1:3) comCall(obj, "bump")
  expect_equal(comCall(obj, "total"), 3)
  expect_equal(runs, 1)
  comRelease(obj)
})

test_that("arguments reach the function in the order the client stored them", {
  seen <- NULL
  record <- function(...) {
    seen <<- list(...)
    length(seen)
  }
  obj <- environmentServer(list(record = record, sub = function(x, y) x - y))
  expectNoLeaks(local({
    # A client's record(a, b, c) is stored c, b, a.
    expect_equal(comCall(obj, "record", "a", "b", "c"), 3L)
    expect_identical(seen, list("c", "b", "a"))
    expect_equal(comCall(obj, "record"), 0L)
    expect_identical(seen, list())
    # A put of v at index k is stored v, k; named arguments travel as positional ones.
    comInvoke(obj, 1L, "put", list("v", "k"), named = -3L)
    expect_identical(seen, list("v", "k"))
    expect_equal(comInvoke(obj, 2L, "method", list(2, 10)), -8)
    expect_equal(comCall(obj, "sub", 10, 2), -8)
  }))
  expect_equal(countOf(obj), 1)
  comRelease(obj)
})

test_that("without a result VARIANT the call runs and nothing is converted", {
  ran <- FALSE
  obj <- environmentServer(list(f = function() {
    ran <<- TRUE
    list(a = 1)
  }))
  made <- 0
  withPackageFunction("createCOMObject", function(x) {
    made <<- made + 1
    NULL
  }, {
    expect_null(comInvoke(obj, 1L, "method", result = FALSE))
    expect_true(ran)
    expect_equal(made, 0)
    comInvoke(obj, 1L, "method")
    expect_equal(made, 1)
  })
  comRelease(obj)
})

test_that("a failing member answers DISP_E_EXCEPTION with R's message, or E_FAIL", {
  obj <- environmentServer(list(add = function(x, y) x + y,
                                sub = function(x, y) stop("sub failed: ", x)))
  var <- variant(5, "VT_I2")
  seen <- invokeStatus(obj, 2L, 1L, list(1, 2), result = var)
  expect_equal(seen$status, hresult("DISP_E_EXCEPTION"))
  expect_identical(seen$excepinfo, list(source = "RCOMEnvironmentObject",
                                        description = "sub failed: 1",
                                        scode = hresult("E_FAIL")))
  expect_identical(variantInfo(var)$value, 5L)
  expect_equal(invokeStatus(obj, 2L, 1L, list(1, 2), excep = FALSE)$status, hresult("E_FAIL"))
  expect_equal(invokeStatus(obj, 1L, 1L, list(1, "a"))$status, hresult("DISP_E_EXCEPTION"))
  # No member is the default one (DISPID_VALUE, 0).
  for (id in c(-1L, 0L, 3L, 1000L)) {
    expect_equal(invokeStatus(obj, id, 1L)$status, hresult("DISP_E_MEMBERNOTFOUND"),
                 label = id)
  }
  expect_equal(countOf(obj), 1)
  comRelease(obj)
})

test_that("a reference made for a call dies with the call", {
  kept <- NULL
  obj <- environmentServer(list(keep = function(ref) {
    kept <<- ref
    value(ref) <- value(ref) + 1L
  }))
  v <- variant(41L, "VT_BYREF|VT_I4")
  comInvoke(obj, 1L, "method", list(v))
  expect_identical(variantInfo(v)$target$value, 42L)
  expect_s4_class(kept, "VARIANTReference")
  expect_error(value(kept), "no longer valid")
  comRelease(obj)
})

test_that("the handle is classed, tagged, and cut off at the final release", {
  obj <- environmentServer(arithmetic)
  expect_identical(class(obj), c("RCOMEnvironmentServer", "COMServer"))
  expect_identical(.Call(testRoutine("R_testHandleTag"), obj), "RCOMEnvironmentObject")
  expect_equal(comRelease(obj), 0)
  expect_error(comCall(obj, "add", 1, 2), "`.obj` was released: comRelease() gave back its last count",
               fixed = TRUE, class = "QuillServer_error_released")
})

envDefinition <- function(generator) {
  new(getClass("EnvironmentServerDefinition", where = asNamespace("QuillServer")),
      generator = generator)
}

test_that("a definition without a usable generator is refused", {
  cases <- list(
    list(def = list(), message = "has no generator slot"),
    list(def = envDefinition(function() stop("no members")),
         message = "The generator of an environment server failed: no members"),
    list(def = envDefinition(function() function() 1),
         message = "must return a list of functions"),
    list(def = envDefinition(function() new.env()),
         message = "must return a list of functions"),
    list(def = envDefinition(function() list(f = 1)),
         message = "must return a list of functions")
  )
  for (case in cases) {
    expect_error(.Call(QuillServer:::R_RCOMEnvironmentObject, case$def), case$message,
                 fixed = TRUE, label = case$message)
  }
  expect_error(environmentServer(1), "`generator` must be a function or a named list of functions",
               fixed = TRUE)
})
