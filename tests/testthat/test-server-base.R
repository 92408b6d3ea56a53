# The server object base as a COM client sees it: identity, counting,
# interfaces asked of R, type information, and the log lines it writes.

S_OK <- hresult("S_OK")
E_NOTIMPL <- hresult("E_NOTIMPL")
E_NOINTERFACE <- hresult("E_NOINTERFACE")
E_POINTER <- hresult("E_POINTER")
IID_OTHER <- "{12345678-9ABC-DEF0-1234-56789ABCDEF0}"

quietServer <- function(destroy = NULL) {
  definitionServer(function(...) NULL, function(names) rep(-1L, length(names)), destroy)
}

# R-level QueryInterface answers for plain definition lists, for one test.
withQueryAnswer <- function(answer, code) {
  asked <- character()
  setMethod("QueryInterface", "list", function(def, iid) {
    asked <<- c(asked, iid)
    answer(def, iid)
  }, where = globalenv())
  on.exit(removeMethod("QueryInterface", "list", where = globalenv()))
  force(code)
  asked
}

test_that("a server counts from one and runs destroy once, at the final release", {
  destroyed <- 0
  obj <- quietServer(destroy = function() destroyed <<- destroyed + 1)
  expect_equal(comAddRef(obj), 2)
  expect_equal(comRelease(obj), 1)
  expect_equal(destroyed, 0)
  expect_equal(comRelease(obj), 0)
  expect_equal(destroyed, 1)
  expect_error(comAddRef(obj), "`obj` was released", fixed = TRUE, class = "QuillServer_error_released")
  expect_error(serverDefinition(obj), "`obj` was released", fixed = TRUE,
               class = "QuillServer_error_released")
})

test_that("IUnknown and IDispatch are answered without R and add one reference", {
  obj <- quietServer()
  for (iid in c(IID_IUnknown, IID_IDispatch)) {
    lines <- NULL
    asked <- withQueryAnswer(function(def, iid) stop("must not be asked"), {
      lines <- logLinesOf(ref <- comQueryInterface(obj, iid))
    })
    expect_length(asked, 0)
    expect_s4_class(ref, if (iid == IID_IDispatch) "COMIDispatch" else "COMUnknown")
    expect_equal(lines, c(paste("[RCOMObject::QueryInterface]", iid),
                          "[end RCOMObject::QueryInterface]"))
    expect_equal(countOf(obj), 2)
    rm(ref)
    gc()
    expect_equal(countOf(obj), 1)
  }
  comRelease(obj)
})

test_that("other interfaces are asked of R, with the IID's registry text", {
  nullPointer <- new("externalptr")
  cases <- list(
    list(answer = TRUE, status = S_OK, counted = TRUE, notHandled = FALSE),
    list(answer = NA, status = S_OK, counted = TRUE, notHandled = FALSE),
    list(answer = FALSE, status = E_NOINTERFACE, counted = FALSE, notHandled = FALSE),
    list(answer = logical(), status = E_NOINTERFACE, counted = FALSE, notHandled = TRUE),
    list(answer = "yes", status = E_NOINTERFACE, counted = FALSE, notHandled = TRUE),
    list(answer = NULL, status = E_NOINTERFACE, counted = FALSE, notHandled = TRUE),
    list(answer = 1L, status = E_NOINTERFACE, counted = FALSE, notHandled = TRUE),
    list(answer = nullPointer, status = E_NOINTERFACE, counted = FALSE, notHandled = TRUE),
    list(answer = quote(stop("no")), status = E_NOINTERFACE, counted = FALSE, notHandled = TRUE)
  )
  obj <- quietServer()
  for (case in cases) {
    answer <- case$answer
    respond <- if (is.call(answer)) function(def, iid) eval(answer) else function(def, iid) answer
    lines <- NULL
    asked <- withQueryAnswer(respond, {
      lines <- logLinesOf(status <- .Call(QuillServer:::R_comQueryStatus, obj, IID_OTHER, FALSE))
    })
    label <- deparse(answer)
    expect_equal(asked, IID_OTHER, label = label)
    expect_equal(status, case$status, label = label)
    expected <- c(paste("[RCOMObject::QueryInterface]", IID_OTHER),
                  if (case$notHandled)
                    paste("iid not handled in RCOMObject::QueryInterface", IID_OTHER),
                  "[end RCOMObject::QueryInterface]")
    expect_equal(lines, expected, label = label)
    # R_comQueryStatus gives back what the query added, so the count is 1 again.
    expect_equal(countOf(obj), 1, label = label)
  }
  comRelease(obj)
})

test_that("an R answer that is an interface pointer hands that object out", {
  foreign <- countingObject()
  obj <- quietServer()
  withQueryAnswer(function(def, iid) foreign, {
    ref <- comQueryInterface(obj, IID_OTHER)
  })
  expect_equal(countsOf(foreign)[["addRef"]], 1)
  expect_equal(countOf(obj), 1)
  rm(ref)
  expect_equal(countsOf(foreign)[["release"]], 1)
  comRelease(obj)
})

test_that("null out-pointers get E_POINTER and type information is refused", {
  obj <- quietServer()
  expect_equal(.Call(QuillServer:::R_comQueryStatus, obj, IID_IDispatch, TRUE), E_POINTER)
  expect_equal(.Call(QuillServer:::R_comTypeInfo, obj, FALSE), c(S_OK, 0, E_NOTIMPL, 1))
  expect_equal(.Call(QuillServer:::R_comTypeInfo, obj, TRUE)[c(1, 3)], c(E_POINTER, E_NOTIMPL))
  expect_equal(countOf(obj), 1)
  comRelease(obj)
})

test_that("the held definition is read and replaced, and the old one returned", {
  first <- list(function(...) 1, function(names) 1L)
  second <- list(function(...) 2, function(names) 2L, NULL)
  obj <- .Call(QuillServer:::R_RCOMSObject, first)
  expect_identical(serverDefinition(obj), first)
  expect_identical(setServerDefinition(obj, second), first)
  expect_identical(serverDefinition(obj), second)
  expect_equal(serverClass(obj), "RCOMSObject")
  comRelease(obj)
})

test_that("the handle is an external pointer tagged with the class name, classed for printing", {
  obj <- quietServer()
  expect_type(obj, "externalptr")
  expect_identical(.Call(testRoutine("R_testHandleTag"), obj), "RCOMSObject")
  expect_identical(attributes(obj), list(class = "COMServer"))
  comRelease(obj)
})
