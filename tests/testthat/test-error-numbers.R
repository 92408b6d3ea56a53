# A server's own error numbers and name, as every kind of server gives them
# to a client: EXCEPINFO's scode, description and source.

# Every kind of server, each with one member that calls act(), as
# list(obj, member). The function-list and S4 servers reach act() through
# a function in the global environment; the class and generic are made once
# and removed when the caller's frame exits.
serversOfEveryKind <- function(act, name = NULL, frame = parent.frame()) {
  assign("quillTestFailFn", function(...) act(), envir = globalenv())
  if (!isClass("QuillTestFailing", where = globalenv())) {
    setClass("QuillTestFailing", representation(x = "numeric"), where = globalenv())
    setGeneric("quillTestFail", function(object, ...) standardGeneric("quillTestFail"),
               where = globalenv())
    setMethod("quillTestFail", "QuillTestFailing", function(object, ...) quillTestFailFn(),
              where = globalenv())
    do.call(on.exit, list(quote({
      removeGeneric("quillTestFail", where = globalenv())
      removeClass("QuillTestFailing", where = globalenv())
      rm("quillTestFailFn", envir = globalenv())
    }), add = TRUE), envir = frame)
  }
  list(
    comObject = list(comObject(methods = list(fail = function() act()), name = name), "fail"),
    definitionServer = list(definitionServer(function(id, flags, args, named) act(),
                                             function(names) 1L, name = name), "fail"),
    environmentServer = list(environmentServer(list(fail = function() act()), name = name),
                             "fail"),
    functionServer = list(functionServer("quillTestFailFn", name = name), "quillTestFailFn"),
    s4Server = list(s4Server(new("QuillTestFailing", x = 1), "quillTestFail", name = name),
                    "quillTestFail")
  )
}

defaultSources <- c(comObject = "RCOMSObject", definitionServer = "RCOMSObject",
                    environmentServer = "RCOMEnvironmentObject",
                    functionServer = "RCOMFunctionsObject", s4Server = "RCOMS4Object")

handMadeCOMError <- function(message, code) {
  structure(class = c("COMError", "error", "condition"),
            list(message = message, call = NULL, code = code))
}

test_that("a code raised or returned reaches every kind of client as EXCEPINFO.scode", {
  act <- NULL
  servers <- serversOfEveryKind(function() act())
  cases <- list(
    list(act = function() COMStop("Out of range", 9L), scode = 9L, text = "Out of range"),
    list(act = function() comErrorOf(COMStop("Disk full", hresult("E_OUTOFMEMORY"))),
         scode = hresult("E_OUTOFMEMORY"), text = "Disk full"),
    # The unsigned pattern of a code, as a double.
    list(act = function() COMStop("Custom", 2148139017), scode = -2146828279L, text = "Custom"),
    list(act = function() stop("plain R error"), scode = hresult("E_FAIL"), text = "plain R error"),
    # COMStop() refuses such codes; a condition made by hand can still carry them.
    list(act = function() stop(handMadeCOMError("no code", NULL)), scode = hresult("E_FAIL"),
         text = "no code"),
    list(act = function() stop(handMadeCOMError("not a code", "nine")), scode = hresult("E_FAIL"),
         text = "not a code")
  )
  expectNoLeaks(local(for (kind in names(servers)) {
    obj <- servers[[kind]][[1]]
    id <- comIDs(obj, servers[[kind]][[2]])
    for (case in cases) {
      act <<- case$act
      label <- paste(kind, case$text)
      var <- variant(7, "VT_I2")
      seen <- invokeStatus(obj, id, 1L, result = var)
      expect_equal(seen$status, hresult("DISP_E_EXCEPTION"), label = label)
      expect_identical(seen$excepinfo,
                       list(source = defaultSources[[kind]], description = case$text,
                            scode = case$scode), label = label)
      expect_identical(variantInfo(var)$typeName, "VT_I2", label = label)
      # The client's condition: the server's code, its source and message.
      e <- comErrorOf(comInvoke(obj, id, "method"))
      expect_identical(e[c("code", "source", "status")],
                       list(code = case$scode, source = defaultSources[[kind]],
                            status = hresult("DISP_E_EXCEPTION")), label = label)
      expect_identical(e$detail, case$text, label = label)
    }
    expect_equal(countOf(obj), 1, label = kind)
  }))
  for (server in servers) comRelease(server[[1]])
})

test_that("the dispatch protocol's codes answer as themselves, with no EXCEPINFO", {
  act <- NULL
  servers <- serversOfEveryKind(function() act())
  protocol <- c("DISP_E_MEMBERNOTFOUND", "DISP_E_UNKNOWNNAME", "DISP_E_BADPARAMCOUNT",
                "DISP_E_PARAMNOTFOUND", "DISP_E_TYPEMISMATCH", "DISP_E_BADVARTYPE",
                "DISP_E_OVERFLOW", "DISP_E_NONAMEDARGS")
  for (kind in names(servers)) {
    obj <- servers[[kind]][[1]]
    id <- comIDs(obj, servers[[kind]][[2]])
    for (code in protocol) {
      for (raise in c(TRUE, FALSE)) {
        label <- paste(kind, code, if (raise) "raised" else "returned")
        act <- if (raise) function() COMStop("protocol", hresult(code))
               else function() comErrorOf(COMStop("protocol", hresult(code)))
        seen <- invokeStatus(obj, id, 1L)
        expect_equal(seen$status, hresult(code), label = label)
        expect_identical(seen$excepinfo, list(source = NULL, description = NULL, scode = 0L),
                         label = label)
      }
    }
  }
  for (server in servers) comRelease(server[[1]])
})

test_that("without an EXCEPINFO a failure code is the status, any other code E_FAIL", {
  act <- NULL
  obj <- comObject(methods = list(fail = function() act()))
  cases <- list(list(code = hresult("E_OUTOFMEMORY"), status = hresult("E_OUTOFMEMORY")),
                list(code = 9L, status = hresult("E_FAIL")))
  for (case in cases) {
    act <- function() COMStop("x", case$code)
    expect_equal(invokeStatus(obj, 1L, 1L, excep = FALSE)$status, case$status,
                 label = format(case$code))
  }
  comRelease(obj)
})

test_that("a server's name is the source of its errors, on every kind", {
  for (name in c("Budget.Sheet", "B\u00fcro.Blatt \u6f22")) {
    servers <- serversOfEveryKind(function() COMStop("named", 5L), name = name)
    for (kind in names(servers)) {
      e <- comErrorOf(comCall(servers[[kind]][[1]], servers[[kind]][[2]]))
      expect_identical(e$source, name, label = kind)
      expect_identical(e$code, 5L, label = kind)
      comRelease(servers[[kind]][[1]])
    }
  }
  named <- list(collection(list(1), name = "Items.List"),
                createCOMObject(list(a = 1), name = "A.Record"))
  for (obj in named) {
    e <- comErrorOf(comCall(obj, "nothing"))
    expect_identical(e$name, "DISP_E_UNKNOWNNAME")
    comRelease(obj)
  }
  e <- comErrorOf(comCall(named <- collection(list(1), name = "Items.List"), "Item", 2))
  expect_identical(e[c("code", "source")], list(code = 9L, source = "Items.List"))
  comRelease(named)
})

test_that("a bad name is refused before any server is made", {
  bad <- list(NA_character_, "", c("a", "b"), 1, character())
  made <- FALSE
  for (name in bad) {
    label <- deparse(name)
    expect_error(comObject(name = name), "one non-empty string", label = label)
    expect_error(definitionServer(function(...) 1, function(n) 1L, name = name),
                 "one non-empty string", label = label)
    expect_error(environmentServer(function() {
      made <<- TRUE
      list()
    }, name = name), "one non-empty string", label = label)
    expect_error(createCOMObject(list(a = 1), name = name), "one non-empty string", label = label)
  }
  expect_false(made)
  expect_error(.Call(QuillServer:::R_setServerName, "not a handle", "x"), "server handle")
})
