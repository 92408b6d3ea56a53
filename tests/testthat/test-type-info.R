# Type information: what servers describe, read back as a client reads it.

calculatorWithType <- function() {
  comObject(
    methods = list(add = function(a, b = 1) a + b, total = function(first, ...) first,
                   reset = function() NULL),
    properties = list(precision = 2, count = 0), readOnly = "count", default = "add",
    enumerate = function() 1:3, name = "QuillDemo.Calculator",
    help = list(ADD = "Adds two numbers", precision = "Digits shown"),
    description = "A calculator", types = list(add = c(a = "VT_R8", result = "VT_R8")))
}

test_that("a comObject() describes its methods, properties, default and enumeration", {
  obj <- calculatorWithType()
  info <- comTypeInfo(obj)
  expected <- data.frame(
    name = c("add", "total", "reset", "precision", "precision", "count", "_NewEnum"),
    dispid = c(0L, 2L, 3L, 4L, 4L, 5L, -4L),
    kind = c("method", "method", "method", "get", "put", "get", "get"),
    optional = c(1L, 1L, 0L, 0L, 0L, 0L, 0L),
    vararg = c(FALSE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE),
    result = c("VT_R8", "VT_VARIANT", "VT_VARIANT", "VT_VARIANT", "VT_EMPTY", "VT_VARIANT", "VT_UNKNOWN"),
    help = c("Adds two numbers", "", "", "Digits shown", "Digits shown", "", ""),
    stringsAsFactors = FALSE)
  expect_identical(info[names(expected)], expected)
  expect_identical(info$params, list(c("a", "b"), c("first", "args"), character(), character(),
                                     character(), character(), character()))
  expect_identical(attr(info, "typeName"), "Calculator")
  expect_identical(attr(info, "description"), "A calculator")
  expect_identical(attr(info, "library"), "QuillDemo")
  expect_match(attr(info, "guid"), "^\\{[0-9A-F-]{36}\\}$")
  comRelease(obj)
})

test_that("the described identifiers are those GetIDsOfNames answers, and calls reach them", {
  obj <- calculatorWithType()
  info <- comTypeInfo(obj)
  for (i in seq_len(nrow(info))) expect_identical(comIDs(obj, info$name[[i]]), info$dispid[[i]])
  # Parameters are numbered as the type lists them.
  expect_identical(comIDs(obj, c("ADD", "B", "a")), c(0L, 1L, 0L))
  expect_equal(comInvoke(obj, comIDs(obj, "add"), "method", list(2, 3)), 5)
  comSet(obj, "precision", .value = 4)
  expect_equal(comInvoke(obj, info$dispid[info$name == "precision"][[1]], "get"), 4)
  comRelease(obj)
})

test_that("every ITypeInfo and ITypeLib method answers by its contract", {
  obj <- calculatorWithType()
  walk <- .Call(testRoutine("R_testWalkTypeInfo"), obj)
  code <- function(name) if (is.character(name)) hresult(name) else name
  expected <- list(
    GetTypeInfoCount = "S_OK", count = 1, GetTypeInfo.past = "DISP_E_BADINDEX", GetTypeInfo = "S_OK",
    typekind = 4, cFuncs = 7, cVars = 0, cImplTypes = 0, wTypeFlags = 0x1000,
    GetTypeComp = "E_NOTIMPL", GetFuncDesc.past = "E_INVALIDARG", GetFuncDesc = "S_OK",
    func.memid = 0, func.funckind = 4, func.invkind = 1, func.cParams = 2, func.cParamsOpt = 1,
    func.result = 5, func.param0.vt = 5, func.param1.flags = 0x11, GetVarDesc = "E_INVALIDARG",
    GetNames = "S_OK", GetNames.count = 3, GetNames.0 = "add", GetNames.1 = "a", GetNames.more = "b",
    GetNames.unknown = "TYPE_E_ELEMENTNOTFOUND", GetNames.short = "S_OK", GetNames.short.count = 1,
    GetRefTypeOfImplType = "TYPE_E_ELEMENTNOTFOUND", GetImplTypeFlags = "TYPE_E_ELEMENTNOTFOUND",
    GetRefTypeInfo = "TYPE_E_ELEMENTNOTFOUND",
    GetIDsOfNames = "S_OK", GetIDsOfNames.member = 0, GetIDsOfNames.param = 1,
    GetIDsOfNames.unknown = "DISP_E_UNKNOWNNAME", GetIDsOfNames.unknown.id = -1,
    server.GetIDsOfNames = "S_OK", server.GetIDsOfNames.member = 0,
    Invoke = "S_OK", Invoke.result = 5, Invoke.put = "DISP_E_MEMBERNOTFOUND", Invoke.null = "E_INVALIDARG",
    GetDocumentation.type = "S_OK", type.name = "Calculator", type.doc = "A calculator",
    type.helpFile = "<null>", type.helpContext = 0, GetDocumentation.member = "S_OK",
    member.name = "add", member.doc = "Adds two numbers", GetDocumentation.unknown = "TYPE_E_ELEMENTNOTFOUND",
    GetDllEntry = "TYPE_E_BADMODULEKIND", AddressOfMember = "TYPE_E_WRONGTYPEKIND", AddressOfMember.null = 1,
    CreateInstance = "TYPE_E_WRONGTYPEKIND", CreateInstance.null = 1, GetMops = "S_OK", mops = "<null>",
    GetContainingTypeLib = "S_OK", GetContainingTypeLib.index = 0, lib.GetTypeInfoCount = 2,
    lib.GetTypeInfoType = "S_OK", lib.kind1 = 5, lib.GetTypeInfo.past = "TYPE_E_ELEMENTNOTFOUND",
    lib.GetDocumentation = "S_OK", lib.name = "QuillDemo", lib.GetLibAttr = "S_OK", lib.major = 1,
    lib.IsName = "S_OK", lib.IsName.found = 1, lib.IsName.spelling = "add", lib.FindName = "S_OK",
    lib.FindName.count = 1, lib.FindName.id = 0, lib.FindName.same = 1,
    lib.GetTypeInfoOfGuid = "S_OK", lib.GetTypeInfoOfGuid.same = 1,
    QueryInterface.IProvideClassInfo = "S_OK", GetClassInfo = "S_OK", provider.sameIdentity = 1,
    class.typekind = 5, class.cImplTypes = 1, class.GetRefTypeOfImplType = "S_OK",
    class.GetImplTypeFlags = "S_OK", class.implFlags = 1, class.GetRefTypeInfo = "S_OK",
    class.refIsInterface = 1, class.name = "CalculatorClass", class.CreateInstance = "REGDB_E_CLASSNOTREG")
  for (name in names(expected)) {
    want <- expected[[name]]
    if (is.character(want) && !grepl("^(S_OK$|E_|[A-Z]+_E_)", want)) {
      expect_identical(walk[[name]], want, label = name)
    } else {
      # Exactly: neighbouring status codes differ by less than expect_equal()'s tolerance.
      expect_identical(walk[[name]], as.numeric(code(want)), label = name)
    }
  }
  # Every count the walk took was given back.
  expect_identical(walk$countAfter, walk$countBefore)
  comRelease(obj)
})

test_that("each server kind describes what its definition names", {
  setClass("QuillTypeSquare", representation(side = "numeric"))
  setGeneric("quillTypeArea", function(shape, scale = 1) standardGeneric("quillTypeArea"))
  setMethod("quillTypeArea", "QuillTypeSquare", function(shape, scale = 1) shape@side^2 * scale)
  on.exit(removeGeneric("quillTypeArea"), add = TRUE)
  quillTypeTwice <- function(x) 2 * x
  assign("quillTypeTwice", quillTypeTwice, envir = globalenv())
  on.exit(rm("quillTypeTwice", envir = globalenv()), add = TRUE)
  cases <- list(
    list(server = environmentServer(list(sub = function(a, b) a - b, f = function(x, ...) x)),
         typeName = "RCOMEnvironmentObject", names = c("sub", "f"), dispid = 1:2,
         params = list(c("b", "a"), c("x", "args")), vararg = c(FALSE, TRUE)),
    list(server = functionServer(c("quillTypeTwice", "quillTypeMissing"), name = "Fun.Box"),
         typeName = "Box", names = c("quillTypeTwice", "quillTypeMissing"), dispid = 1:2,
         params = list("x", "args"), vararg = c(FALSE, TRUE)),
    list(server = s4Server(new("QuillTypeSquare", side = 3), "quillTypeArea"),
         typeName = "RCOMS4Object", names = "quillTypeArea", dispid = 1L, params = list("scale"),
         vararg = FALSE),
    list(server = definitionServer(function(id, flags, args, named) 1, function(names) 7L,
                                   members = list(list(name = "Go", id = 7, params = c("x", "y"),
                                                       optional = c(FALSE, TRUE), help = "Goes"),
                                                  list(name = "Size", id = 8, kind = "get")),
                                   name = "Def.Server"),
         typeName = "Server", names = c("Go", "Size"), dispid = 7:8, params = list(c("x", "y"), character()),
         vararg = c(FALSE, FALSE)))
  for (case in cases) {
    info <- comTypeInfo(case$server)
    expect_identical(attr(info, "typeName"), case$typeName)
    expect_identical(info$name, case$names)
    expect_identical(info$dispid, case$dispid)
    expect_identical(info$params, case$params)
    expect_identical(info$vararg, case$vararg)
    comRelease(case$server)
  }
})

test_that("a server without described members offers no type information", {
  obj <- definitionServer(function(id, flags, args, named) 1, function(names) 1L)
  expect_error(comTypeInfo(obj), "`obj` is a definition-list server, which offers no type information \\(GetTypeInfoCount answered 0\\)",
               class = "QuillServer_error_argument")
  expect_null(comQueryInterface(obj, "{B196B283-BAB4-101A-B69C-00AA00341D07}"))
  comRelease(obj)
})

test_that("a foreign object's type information is read, and its reference prints its type", {
  widget <- .Call(testRoutine("R_testDescribedObject"))
  info <- comTypeInfo(widget)
  expect_identical(info$name, "Add")
  expect_identical(info$params, list(c("a", "b")))
  expect_identical(info$help, "Adds")
  expect_identical(attr(info, "typeName"), "Widget")
  expect_identical(attr(info, "library"), "Foreign")
  expect_identical(format(widget), "<COMIDispatch: a \"Widget\" object>")
  expect_equal(comCall(widget, "ADD", 2, 5), 7)
  plain <- comQueryInterface(definitionServer(function(...) 1, function(names) 1L), IID_IDispatch)
  expect_identical(format(plain), "<COMIDispatch: a definition-list server>")
})

test_that("declarations that name no member, or no VARTYPE, are refused", {
  f <- function(a) a
  expect_error(comObject(methods = list(f = f), help = list(g = "x")),
               "`help` names what are not members: g")
  expect_error(comObject(methods = list(f = f), help = list(f = 1)),
               "`help` must hold one string for each member it names")
  expect_error(comObject(methods = list(f = f), types = list(f = c(a = "VT_NOPE"))),
               "unknown VARTYPE names: VT_NOPE")
  expect_error(comObject(methods = list(f = f), description = NA_character_), "`description` must be one string")
  expect_error(definitionServer(function(...) 1, function(n) 1L, members = list(list(id = 1))),
               "`members` must be a list of members")
  expect_error(definitionServer(function(...) 1, function(n) 1L, members = list(list(name = "a", id = 1, kind = "call"))),
               "has a kind \"call\"")
})
