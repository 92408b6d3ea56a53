# The definition-list server as a client drives it: what its invoke and
# name-lookup functions receive, what the client gets back, and the R handle.

fixedIds <- function(ids) function(names) ids

test_that("invoke receives the identifier, the call-kind flags and the arguments as stored", {
  rec <- recorder()
  obj <- definitionServer(rec$invoke, fixedIds(1L))
  cases <- list(
    list(id = 3L, kind = 1L, args = list(), named = NULL,
         flags = c(TRUE, FALSE, FALSE, FALSE), seenArgs = NULL, seenNamed = NULL),
    list(id = 3L, kind = 3L, args = list(2, 1), named = NULL,
         flags = c(TRUE, TRUE, FALSE, FALSE), seenArgs = list(2, 1), seenNamed = NULL),
    list(id = 7L, kind = 4L, args = list("v"), named = -3L,
         flags = c(FALSE, FALSE, TRUE, FALSE), seenArgs = list("v"), seenNamed = -3L),
    list(id = -5L, kind = 8L, args = list(TRUE, 9L), named = -3L,
         flags = c(FALSE, FALSE, FALSE, TRUE), seenArgs = list(TRUE, 9L), seenNamed = -3L),
    list(id = 0L, kind = 3L, args = list("b", "a"), named = c(4L, 2L),
         flags = c(TRUE, TRUE, FALSE, FALSE), seenArgs = list("b", "a"), seenNamed = c(4L, 2L)),
    list(id = 0L, kind = 15L, args = list("b", "a"), named = c(-3L, 2L),
         flags = c(TRUE, TRUE, TRUE, TRUE), seenArgs = list("b", "a"), seenNamed = c(-3L, 2L))
  )
  expectNoLeaks(for (case in cases) {
    label <- paste("kind", case$kind)
    comInvoke(obj, case$id, case$kind, case$args, case$named, result = TRUE)
    seen <- rec$last()
    expect_identical(seen$id, case$id, label = label)
    expect_identical(seen$flags, case$flags, label = label)
    expect_identical(seen$args, case$seenArgs, label = label)
    expect_identical(seen$named, case$seenNamed, label = label)
    expect_equal(countOf(obj), 1, label = label)
  })
  comRelease(obj)
})

test_that("the client's verbs store arguments last first, a put's value under -3", {
  rec <- recorder()
  obj <- definitionServer(rec$invoke, fixedIds(c(4L, 9L)))
  comCall(obj, "f", "a", "b")
  expect_identical(rec$last()$args, list("b", "a"))
  comSet(obj, "p", "k", .value = 5)
  expect_identical(rec$last()[c("flags", "args", "named")],
                   list(flags = c(FALSE, FALSE, TRUE, FALSE), args = list(5, "k"), named = -3L))
  comCall(obj, "f", "a", x = "named")
  expect_identical(rec$last()[c("args", "named")], list(args = list("named", "a"), named = 9L))
  comSet(obj, "p", "k", i = "n", .value = 5)
  expect_identical(rec$last()[c("args", "named")],
                   list(args = list(5, "n", "k"), named = c(-3L, 9L)))
  comRelease(obj)
})

test_that("Invoke logs its entry, and a failure line when the invoke function fails", {
  obj <- definitionServer(function(id, flags, args, named) if (id == 2L) stop("no") else 1L,
                          fixedIds(1L))
  expect_identical(logLinesOf(invokeStatus(obj, 1L, 1L))[1], "About to call RCOMSObject::Invoke")
  lines <- logLinesOf(invokeStatus(obj, 2L, 1L))
  expect_identical(lines[1], "About to call RCOMSObject::Invoke")
  expect_identical(sum(lines == "<RCOMSObject::Invoke> failed"), 1L)
  comRelease(obj)
})

test_that("the invoke function's answer becomes the client's status and result", {
  answers <- list(
    value = function() 3L,
    notThere = function() structure(list(), class = c("COMReturnValue", "COMError")),
    carried = function() comErrorOf(COMStop("Disk is full", hresult("E_OUTOFMEMORY"))),
    uncarried = function() structure(list(message = "odd"), class = c("COMError", "error")),
    fails = function() stop("the method broke")
  )
  cases <- list(
    list(answer = "value", status = 0, type = "VT_I4", excep = NULL),
    list(answer = "notThere", status = hresult("DISP_E_MEMBERNOTFOUND"), type = "VT_I2",
         excep = NULL),
    list(answer = "carried", status = hresult("DISP_E_EXCEPTION"), type = "VT_I2",
         excep = list(source = "RCOMSObject", description = "Disk is full",
                      scode = hresult("E_OUTOFMEMORY"))),
    list(answer = "uncarried", status = hresult("DISP_E_EXCEPTION"), type = "VT_I2",
         excep = list(source = "RCOMSObject", description = "odd",
                      scode = hresult("E_FAIL"))),
    list(answer = "fails", status = hresult("DISP_E_EXCEPTION"), type = "VT_I2",
         excep = list(source = "RCOMSObject", description = "the method broke",
                      scode = hresult("E_FAIL")))
  )
  obj <- definitionServer(function(id, flags, args, named) answers[[id]](), fixedIds(1L))
  expectNoLeaks(local(for (case in cases) {
    # A result VARIANT the server must leave alone unless it succeeds.
    var <- variant(7, "VT_I2")
    seen <- invokeStatus(obj, match(case$answer, names(answers)), 1L, result = var)
    expect_equal(seen$status, case$status, label = case$answer)
    expect_identical(variantInfo(var)$typeName, case$type, label = case$answer)
    if (!is.null(case$excep)) {
      expect_identical(seen$excepinfo, case$excep, label = case$answer)
    } else if (case$status != 0) {
      # Nothing described: the EXCEPINFO stays empty.
      expect_null(seen$excepinfo$description, label = case$answer)
    }
  }))
  # Without an EXCEPINFO an R error is E_FAIL.
  expect_equal(invokeStatus(obj, 5L, 1L, excep = FALSE)$status, hresult("E_FAIL"))
  comRelease(obj)
})

test_that("a result whose S4 class extends COMError, its class attribute not, is a value", {
  setOldClass(c("COMError", "error", "condition"), where = globalenv())
  setClass("TestFailure", contains = "COMError", where = globalenv())
  on.exit({
    removeClass("TestFailure", where = globalenv())
    removeClass("COMError", where = globalenv())
  })
  value <- new("TestFailure")
  expect_true(is(value, "COMError"))
  obj <- definitionServer(function(...) value, fixedIds(1L))
  var <- variant(NULL, "VT_EMPTY")
  expect_equal(invokeStatus(obj, 1L, 1L, result = var)$status, 0)
  expect_identical(variantInfo(var)$typeName, "VT_DISPATCH")
  var <- NULL
  gc()
  comRelease(obj)
})

test_that("R errors while arguments or the result are converted reach the client as exceptions", {
  obj <- definitionServer(function(id, flags, args, named) if (id == 1L) list(a = 1) else "ok",
                          fixedIds(1L))
  other <- definitionServer(function(...) NULL, fixedIds(1L))
  failing <- function(...) stop("conversion refused")
  expectNoLeaks({
    seen <- withPackageFunction("createCOMObject", failing,
                       withoutStderr(invokeStatus(obj, 1L, 1L, result = variant(0, "VT_I2"))))
    expect_equal(seen$status, hresult("DISP_E_EXCEPTION"))
    expect_match(seen$excepinfo$description, "Can't create COM object", fixed = TRUE)
    # An interface argument reaches R through createCOMReference.
    ref <- comQueryInterface(other, IID_IDispatch)
    seen <- withPackageFunction("createCOMReference", failing, invokeStatus(obj, 2L, 1L, list(ref, "x")))
    expect_equal(seen$status, hresult("DISP_E_EXCEPTION"))
    expect_match(seen$excepinfo$description, "conversion refused", fixed = TRUE)
    rm(ref)
    gc()
  })
  expect_equal(countOf(other), 1)
  expect_equal(countOf(obj), 1)
  comRelease(other)
  comRelease(obj)
})

test_that("the name-lookup function's answer becomes the identifiers", {
  seenNames <- NULL
  answer <- NULL
  obj <- definitionServer(function(...) NULL, function(names) {
    seenNames <<- names
    answer(names)
  })
  known <- hresult("DISP_E_UNKNOWNNAME")
  cases <- list(
    list(answer = function(n) c(5L, 7L), status = 0, ids = c(5L, 7L)),
    list(answer = function(n) c(5, 7), status = 0, ids = c(5L, 7L)),
    list(answer = function(n) c(5L, 7L, 9L), status = 0, ids = c(5L, 7L)),
    list(answer = function(n) c(5L, -1L), status = known, ids = c(5L, -1L)),
    list(answer = function(n) c(NA, 7L), status = known, ids = c(-1L, 7L)),
    list(answer = function(n) NULL, status = known, ids = c(-1L, -1L)),
    list(answer = function(n) 5L, status = known, ids = c(-1L, -1L)),
    list(answer = function(n) c("5", "7"), status = known, ids = c(-1L, -1L)),
    list(answer = function(n) stop("lookup broke"), status = known, ids = c(-1L, -1L))
  )
  for (case in cases) {
    answer <- case$answer
    label <- deparse(body(case$answer))
    seen <- idsStatus(obj, c("add", "x"))
    expect_identical(seenNames, c("add", "x"), label = label)
    expect_equal(seen$status, case$status, label = label)
    expect_identical(seen$ids, case$ids, label = label)
  }
  answer <- function(n) 1L
  expect_equal(idsStatus(obj, character())$status, hresult("E_INVALIDARG"))
  # A name whose narrow form does not fit the 1000-byte buffer reaches R as NA.
  idsStatus(obj, strrep("x", 1000))
  expect_identical(seenNames, NA_character_)
  expect_equal(countOf(obj), 1)
  comRelease(obj)
})

test_that("a definition that is not a list of two or three functions is refused", {
  f <- function(...) NULL
  message <- "A server definition must be a list of an invoke function, a name-lookup function"
  for (def in list(f, list(f), list(f, 1), list(1, f), list(f, f, "destroy"), list())) {
    expect_error(.Call(QuillServer:::R_RCOMSObject, def), message, fixed = TRUE,
                 label = deparse(def))
  }
  obj <- definitionServer(f, f)
  expect_error(setServerDefinition(obj, list(f)), message, fixed = TRUE)
  expect_length(serverDefinition(obj), 3)
  comRelease(obj)
})

test_that("the destroy function runs once at the final release; a list of two has none", {
  calls <- 0
  obj <- .Call(QuillServer:::R_RCOMSObject,
               list(function(...) NULL, fixedIds(1L), function() calls <<- calls + 1))
  comAddRef(obj)
  comCall(obj, "f")
  expect_equal(comRelease(obj), 1)
  expect_equal(calls, 0)
  expect_equal(comRelease(obj), 0)
  expect_equal(calls, 1)
  for (def in list(list(function(...) NULL, fixedIds(1L)),
                   list(function(...) NULL, fixedIds(1L), NULL),
                   list(function(...) NULL, fixedIds(1L), function() stop("ignored")))) {
    obj <- .Call(QuillServer:::R_RCOMSObject, def)
    expect_equal(comRelease(obj), 0)
  }
})

test_that("a replaced definition is returned, and the next call uses the new one", {
  first <- list(function(...) "first", fixedIds(1L))
  second <- list(function(...) "second", fixedIds(1L), NULL)
  obj <- .Call(QuillServer:::R_RCOMSObject, first)
  expect_identical(comCall(obj, "f"), "first")
  expect_identical(setServerDefinition(obj, second), first)
  expect_identical(comCall(obj, "f"), "second")
  comRelease(obj)
})

test_that("the inspecting entry points check the handle", {
  f <- function(...) NULL
  obj <- definitionServer(f, f)
  envServer <- environmentServer(list(g = f))
  setClass("TestHolder", representation(ref = "ANY"), where = globalenv())
  on.exit(removeClass("TestHolder", where = globalenv()))
  saved <- unserialize(serialize(obj, NULL))
  inspect <- list(serverDefinition, function(x) setServerDefinition(x, list(f, f)))
  for (entry in inspect) {
    expect_identical(entry(new("TestHolder", ref = obj))[[1]], entry(obj)[[1]])
    expect_error(entry(envServer), "`obj` must be a server that definitionServer() or comObject() made",
                 fixed = TRUE)
    expect_error(entry(new("TestHolder", ref = "not a pointer")), "`obj` must be a server handle",
                 fixed = TRUE)
    expect_error(entry(saved), "`obj` is not valid: it comes from an earlier R session", fixed = TRUE,
                 class = "QuillServer_error_released")
    expect_error(entry(list()), "`obj` must be a server handle", fixed = TRUE)
  }
  expect_identical(serverClass(obj), "RCOMSObject")
  comRelease(obj)
  comRelease(envServer)
})

test_that("no R condition leaves Invoke: odd messages, a caller's exiting handler", {
  withBytes <- definitionServer(function(...) stop(simpleError(`Encoding<-`("caf\xe9", "bytes"))),
                                fixedIds(1L))
  seen <- invokeStatus(withBytes, 1L, 1L)
  expect_equal(seen$status, hresult("DISP_E_EXCEPTION"))
  expect_equal(seen$excepinfo$description, "R error")
  comRelease(withBytes)

  warns <- definitionServer(function(...) {
    warning("only a warning")
    "done"
  }, fixedIds(1L))
  # A warning handler of the calling R code takes the warning only once the
  # COM call has returned: the server's count is whole and it answers again.
  answer <- tryCatch(comInvoke(warns, 1L, "method"), warning = function(w) "jumped")
  expect_identical(answer, "jumped")
  expect_equal(countOf(warns), 1)
  expect_identical(suppressWarnings(comInvoke(warns, 1L, "method")), "done")
  comRelease(warns)
})
