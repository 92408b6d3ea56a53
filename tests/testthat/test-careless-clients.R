# What a careless or hostile native client passes to Invoke and
# GetIDsOfNames: arrays that are not there, counts that lie, named puts of
# the wrong shape, null out-pointers. Every server kind checks all of it
# before reading any of it, and answers with the platform's status.

rawIDs <- function(obj, names, count = NA, nulls = character()) {
  .Call(testRoutine("R_testRawIDs"), obj, names, as.integer(count), nulls)
}

# One server of every kind, each serving a member that counts its calls in
# `touched` (comObject()'s also a property `p`), with that member's name.
# The function-list and S4-object servers find their functions in the
# global environment: removeTouchables() takes them away again.
touched <- 0
quillTouch <- function(...) {
  touched <<- touched + 1
  1
}
serverKinds <- function() {
  assign("quillTouched", quillTouch, envir = globalenv())
  setClass("QuillTouchable", representation(x = "numeric"), where = globalenv())
  setGeneric("quillTouchShape", function(obj, ...) standardGeneric("quillTouchShape"),
             where = globalenv())
  setMethod("quillTouchShape", "QuillTouchable", function(obj, ...) quillTouch(), where = globalenv())
  list(
    comObject = list(comObject(methods = list(touch = quillTouch), properties = list(p = 1)), "touch"),
    definitionServer = list(definitionServer(function(id, flags, args, named) quillTouch(),
                                             function(names) rep(1L, length(names))), "touch"),
    environmentServer = list(environmentServer(list(touch = quillTouch)), "touch"),
    functionServer = list(functionServer("quillTouched"), "quillTouched"),
    s4Server = list(s4Server(new("QuillTouchable", x = 1), "quillTouchShape"), "quillTouchShape"))
}
removeTouchables <- function() {
  removeGeneric("quillTouchShape", where = globalenv())
  removeClass("QuillTouchable", where = globalenv())
  rm("quillTouched", envir = globalenv())
}

test_that("lying DISPPARAMS are refused before anything is read or written, on every server kind", {
  skip_without_test_support()
  put <- 4L
  cases <- list(
    list(what = "no DISPPARAMS", nulls = "params", status = "E_INVALIDARG"),
    list(what = "rgvarg null with two arguments", args = list(1, 2), nulls = "rgvarg",
         status = "E_INVALIDARG"),
    list(what = "rgdispidNamedArgs null with a named one", args = list(1), named = 0L,
         nulls = "rgdispidNamedArgs", status = "E_INVALIDARG"),
    list(what = "more named than arguments", args = list(1), named = c(0L, -3L),
         status = "DISP_E_BADPARAMCOUNT"),
    list(what = "counts past the arrays, arrays null", args = list(), cArgs = 3, cNamed = 1,
         nulls = c("rgvarg", "rgdispidNamedArgs"), status = "E_INVALIDARG"),
    list(what = "a named put whose first name is not DISPID_PROPERTYPUT", kind = put,
         args = list(5, 6), named = c(0L, -3L), status = "DISP_E_PARAMNOTFOUND", argErr = 0))
  kinds <- serverKinds()
  on.exit(removeTouchables())
  for (kindName in names(kinds)) {
    obj <- kinds[[kindName]][[1]]
    id <- comIDs(obj, kinds[[kindName]][[2]])
    for (case in cases) {
      label <- paste(kindName, case$what, sep = ": ")
      before <- touched
      seen <- rawInvoke(obj, id, if (is.null(case$kind)) 1L else case$kind,
                        if (is.null(case$args)) list() else case$args,
                        if (is.null(case$named)) integer() else case$named,
                        if (is.null(case$cArgs)) NA else case$cArgs,
                        if (is.null(case$cNamed)) NA else case$cNamed,
                        if (is.null(case$nulls)) character() else case$nulls)
      expect_equal(seen$status, hresult(case$status), label = label)
      expect_equal(touched, before, label = label)
      expect_true(seen$resultUntouched, label = label)
      if (is.null(case$argErr)) expect_true(seen$argErrUntouched, label = label)
      else expect_equal(seen$argErr, case$argErr, label = label)
    }
    # The three out-pointers a client may leave out.
    before <- touched
    seen <- rawInvoke(obj, id, 1L, list(1), nulls = c("pVarResult", "pExcepInfo", "puArgErr"))
    expect_equal(seen$status, 0, label = kindName)
    expect_equal(touched, before + 1, label = kindName)
    expect_equal(countOf(obj), 1, label = kindName)
    comRelease(obj)
  }
})

test_that("a put of one value with two names leaves the property alone", {
  skip_without_test_support()
  obj <- comObject(properties = list(p = 1))
  id <- comIDs(obj, "p")
  seen <- rawInvoke(obj, id, 4L, list(99), named = c(0L, -3L))
  expect_equal(seen$status, hresult("DISP_E_BADPARAMCOUNT"))
  expect_identical(comGet(obj, "p"), 1)
  # A put without the name of its value is not one this server takes.
  expect_equal(rawInvoke(obj, id, 4L, list(99))$status, hresult("DISP_E_PARAMNOTFOUND"))
  expect_equal(rawInvoke(obj, id, 4L, list(99), named = -3L)$status, 0)
  expect_identical(comGet(obj, "p"), 99)
  comRelease(obj)
})

test_that("a failed call with no EXCEPINFO to fill still fails", {
  skip_without_test_support()
  obj <- comObject(methods = list(fail = function() stop("no room for this")))
  seen <- rawInvoke(obj, comIDs(obj, "fail"), 1L, nulls = c("pExcepInfo", "puArgErr"))
  expect_equal(seen$status, hresult("E_FAIL"))
  expect_true(seen$resultUntouched)
  comRelease(obj)
})

test_that("GetIDsOfNames refuses missing arrays, and names no kind knows get DISPID_UNKNOWN", {
  skip_without_test_support()
  unknown <- hresult("DISP_E_UNKNOWNNAME")
  kinds <- serverKinds()
  on.exit(removeTouchables())
  for (kindName in names(kinds)) {
    obj <- kinds[[kindName]][[1]]
    member <- kinds[[kindName]][[2]]
    id <- comIDs(obj, member)
    cases <- list(
      list(names = member, nulls = "rgszNames", status = hresult("E_INVALIDARG"), ids = -99L),
      list(names = member, nulls = "rgDispId", status = hresult("E_POINTER"), ids = -99L),
      list(names = member, count = 0, status = hresult("E_INVALIDARG"), ids = -99L))
    # Servers whose functions take arguments by position know no argument names.
    if (kindName != "definitionServer")
      cases <- c(cases, list(list(names = c(member, "nosuch", "other"), status = unknown,
                                  ids = c(id, -1L, -1L))))
    for (case in cases) {
      label <- paste(kindName, paste(case$names, collapse = ","), case$nulls, case$count)
      seen <- rawIDs(obj, case$names, if (is.null(case$count)) NA else case$count,
                     if (is.null(case$nulls)) character() else case$nulls)
      expect_equal(seen$status, case$status, label = label)
      expect_identical(seen$ids, case$ids, label = label)
    }
    comRelease(obj)
  }
})

