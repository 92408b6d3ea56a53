# The R client's IDispatch verbs: what they send, what they give back, what
# they raise, and that they keep nothing of what they made.

echoServer <- function() {
  comObject(methods = list(
    echo = function(x) x,
    exact = function() variant(3, "VT_I2"),
    fill = byReference(function(out) {
      value(out) <- 42L
      "filled"
    }, "out"),
    record = function(...) list(...)
  ))
}

test_that("call kinds are numbers or names, combined", {
  rec <- recorder()
  obj <- definitionServer(rec$invoke, function(names) 1L)
  cases <- list(list(kind = 1, flags = c(TRUE, FALSE, FALSE, FALSE)),
                list(kind = c("method", "get"), flags = c(TRUE, TRUE, FALSE, FALSE)),
                list(kind = "PUT", flags = c(FALSE, FALSE, TRUE, FALSE)),
                list(kind = c("Get", "METHOD", "get"), flags = c(TRUE, TRUE, FALSE, FALSE)),
                list(kind = "putref", flags = c(FALSE, FALSE, FALSE, TRUE)),
                list(kind = 15L, flags = c(TRUE, TRUE, TRUE, TRUE)))
  for (case in cases) {
    comInvoke(obj, 1L, case$kind, list(1), named = -3L)
    expect_identical(rec$last()$flags, case$flags, label = deparse(case$kind))
  }
  refused <- list(list(kind = "call", message = "`kind` has unknown call kinds: call"),
                  list(kind = c("get", "gets", "put"), message = "`kind` has unknown call kinds: gets"),
                  list(kind = NA_character_, message = "`kind` has unknown call kinds: NA"),
                  list(kind = character(), message = "`kind` must be a number or names"),
                  list(kind = factor("get"), message = "`kind` must be a number or names"))
  for (case in refused)
    expect_error(comInvoke(obj, 1L, case$kind), case$message, fixed = TRUE)
  expect_error(comInvoke(obj, 1L, 16L), "combination of the flags")
  expect_error(comInvoke(obj, NA, 1L), "one integer")
  expect_error(comInvoke(obj, 1L, 1L, list(1), named = c(1L, 2L)), "more named-argument")
  comRelease(obj)
})

test_that("results are converted back, or given exactly as the server wrote them", {
  obj <- echoServer()
  expectNoLeaks(local({
    expect_identical(comCall(obj, "exact"), 3L)
    raw <- comInvoke(obj, comIDs(obj, "exact"), "method", raw = TRUE)
    expect_identical(variantInfo(raw$value)[c("typeName", "value")],
                     list(typeName = "VT_I2", value = 3L))
    expect_identical(raw$args, list())
    expect_identical(comCall(obj, "echo", c(1.5, 2)), c(1.5, 2))
    expect_identical(comCall(obj, "echo", "text"), "text")
    expect_null(comCall(obj, "echo", NULL))
    expect_null(comInvoke(obj, comIDs(obj, "echo"), "method", list(1), raw = TRUE,
                          result = FALSE)$value)
  }))
  comRelease(obj)
})

test_that("by-reference arguments are written through, and raw gives them as left", {
  obj <- echoServer()
  expectNoLeaks(local({
    target <- variant(0L, "VT_BYREF|VT_I4")
    raw <- comInvoke(obj, comIDs(obj, "fill"), "method", list(target), raw = TRUE)
    expect_identical(variantToR(raw$value), "filled")
    expect_identical(variantInfo(target)$target$value, 42L)
    left <- variantInfo(raw$args[[1]])
    expect_identical(left$typeName, "VT_BYREF|VT_I4")
    expect_identical(left$target$value, 42L)
    rm(target)
    gc()
    # The argument still reaches the storage it pointed to.
    expect_identical(variantInfo(raw$args[[1]])$target$value, 42L)
  }))
  comRelease(obj)
})

test_that("the verbs work on COMIDispatch references, and only on IDispatch", {
  obj <- echoServer()
  ref <- comQueryInterface(obj, IID_IDispatch)
  expect_identical(comCall(ref, "echo", "via reference"), "via reference")
  unknown <- comQueryInterface(obj, IID_IUnknown)
  expect_error(comCall(unknown, "echo", 1), "Expected a server handle or a \"COMIDispatch\"")
  expect_error(comCall(list(), "echo", 1), "`.obj` must be a server handle", fixed = TRUE)
  rm(ref, unknown)
  gc()
  expect_equal(countOf(obj), 1)
  comRelease(obj)
})

test_that("every call leaves the reference counts as they were", {
  obj <- echoServer()
  other <- comObject()
  foreign <- countingObject()
  foreignRef <- referenceOf(foreign)
  before <- countsOf(foreign)
  expectNoLeaks(local({
    comCall(obj, "echo", comQueryInterface(other, IID_IDispatch))
    comCall(obj, "echo", foreignRef)
    comErrorOf(comCall(foreignRef, "anything"))
    comErrorOf(comInvoke(foreignRef, 1L, "method", list("a", 2)))
    comErrorOf(comCall(obj, "noSuchMember"))
  }))
  gc()
  expect_equal(countOf(obj), 1)
  expect_equal(countOf(other), 1)
  after <- countsOf(foreign)
  expect_equal(after[["refs"]], before[["refs"]])
  expect_equal(after[["addRef"]] - before[["addRef"]], after[["release"]] - before[["release"]])
  comRelease(obj)
  comRelease(other)
})

test_that("a generic object passed as an argument is released when the call ends", {
  destroyed <- 0
  made <- function(x) comObject(properties = x, destroy = function() destroyed <<- destroyed + 1)
  obj <- echoServer()
  withPackageFunction("createCOMObject", made, {
    seen <- comCall(obj, "record", list(a = 1))
  })
  expect_s4_class(seen[[1]], "COMIDispatch")
  expect_identical(comGet(seen[[1]], "a"), 1)
  rm(seen)
  gc()
  expect_equal(destroyed, 1)
  comRelease(obj)
})

test_that("an R error while the arguments are converted leaves nothing behind", {
  obj <- echoServer()
  refuse <- function(x) stop("not today")
  expectNoLeaks(local({
    withPackageFunction("createCOMObject", refuse, {
      expect_error(withoutStderr(comInvoke(obj, comIDs(obj, "record"), "method",
                                           list("a string", c("an", "array"), list(a = 1), "never"))),
                   "Can't create COM object")
    })
  }))
  expect_equal(countOf(obj), 1)
  comRelease(obj)
})

test_that("a failed call raises a COMError with the status, its name and the description", {
  obj <- comObject(methods = list(fail = function() stop("it broke: 100%")))
  e <- comErrorOf(comCall(obj, "fail"))
  expect_s3_class(e, c("E_FAIL", "COMError", "QuillServer_error", "error", "condition"))
  expect_identical(e$message, "E_FAIL (0x80004005): member \"fail\" of a comObject() server")
  expect_identical(conditionMessage(e$parent), "it broke: 100%")
  expect_identical(e[c("code", "name", "description", "source", "scode", "status")],
                   list(code = hresult("E_FAIL"), name = "E_FAIL",
                        description = "it broke: 100%", source = "RCOMSObject",
                        scode = hresult("E_FAIL"), status = hresult("DISP_E_EXCEPTION")))
  # No description: the code's own text, through COMStop.
  e <- comErrorOf(comIDs(obj, "missing"))
  expect_identical(e$code, hresult("DISP_E_UNKNOWNNAME"))
  expect_identical(e$name, "DISP_E_UNKNOWNNAME")
  expect_identical(e$detail, "DISP_E_UNKNOWNNAME")
  expect_null(e$description)
  expect_identical(comErrorOf(comIDs(obj, character()))$name, "E_INVALIDARG")
  comRelease(obj)
})

test_that("a failure without a description reaches COMStop with the code as an integer", {
  status <- NULL
  # Protocol statuses: answered as themselves, with no EXCEPINFO.
  names <- c("DISP_E_BADPARAMCOUNT", "DISP_E_TYPEMISMATCH")
  codes <- c(hresult(names[1]), hresult(names[2]))
  obj <- definitionServer(function(id, ...) {
    structure(list(message = "", code = codes[id]), class = c("COMError", "error"))
  }, function(names) 1L)
  for (id in 1:2) {
    withPackageFunction("COMStop", function(msg, code) {
      status <<- list(msg = msg, code = code)
      stop("stopped")
    }, expect_error(comInvoke(obj, id, "method"), "stopped"))
    expect_identical(status, list(msg = names[id], code = codes[id]))
  }
  # A COMStop that returns: the client still raises.
  withPackageFunction("COMStop", function(msg, code) NULL,
             expect_error(comInvoke(obj, 1L, "method"), "DISP_E_BADPARAMCOUNT",
                          fixed = TRUE))
  comRelease(obj)
})

test_that("comCall() and comGet() reach a method and a property as a macro's x = obj.Name(...) does", {
  # A foreign object that answers Exists only as a method and Item only as
  # a property get, as objects of other makers do.
  strict <- .Call(testRoutine("R_testStrictObject"), 0, 0, NULL, NULL, FALSE, NULL)
  expect_true(comGet(strict, "Exists", "a"))
  expect_true(comCall(strict, "Exists", "a"))
  expect_identical(comCall(strict, "item", 1L), 1L)
  expect_identical(comGet(strict, "Item", "x"), "x")
  # comInvoke() sends exactly the kind it is given.
  expect_identical(comErrorOf(comInvoke(strict, 1L, "get", list("a")))$name, "DISP_E_MEMBERNOTFOUND")
  expect_identical(comErrorOf(comInvoke(strict, 2L, "method", list(1L)))$name, "DISP_E_MEMBERNOTFOUND")
  # What a definition-list server's invoke sees: method and get.
  rec <- recorder(function(...) 1)
  obj <- definitionServer(rec$invoke, function(names) rep(1L, length(names)))
  comCall(obj, "f")
  expect_identical(rec$last()$flags, c(TRUE, TRUE, FALSE, FALSE))
  comRelease(obj)
})
