# The messages users read: which member of which object failed, and which
# argument of which function was wrong.

# A condition's message on one line, whatever the console's width.
oneLine <- function(e) gsub("\\s*\\n\\s*", " ", conditionMessage(e))

test_that("a failed call names the status in hex, the member and the object", {
  obj <- comObject(methods = list(fail = function() stop("it broke"), one = function(x) x),
                   properties = list(balance = 0), readOnly = "balance")
  named <- comObject(methods = list(add = function(a, b) a + b), name = "Demo.Calc")
  env <- environmentServer(list(f = function() 1))
  cases <- list(
    list(call = quote(comCall(obj, "Foo")), name = "DISP_E_UNKNOWNNAME",
         message = "DISP_E_UNKNOWNNAME (0x80020006): no member \"Foo\" of a comObject() server"),
    list(call = quote(comGet(named, "Foo")), name = "DISP_E_UNKNOWNNAME",
         message = "DISP_E_UNKNOWNNAME (0x80020006): no member \"Foo\" of server \"Demo.Calc\""),
    list(call = quote(comCall(env, "g")), name = "DISP_E_UNKNOWNNAME",
         message = "DISP_E_UNKNOWNNAME (0x80020006): no member \"g\" of an environment server"),
    list(call = quote(comCall(obj, "fail")), name = "E_FAIL",
         message = "E_FAIL (0x80004005): member \"fail\" of a comObject() server"),
    list(call = quote(comCall(obj, "one", 1, 2)), name = "DISP_E_BADPARAMCOUNT",
         message = "DISP_E_BADPARAMCOUNT (0x8002000E): member \"one\" of a comObject() server"),
    # A put its type information describes no put for is read-only.
    list(call = quote(comSet(obj, "balance", .value = 5)), name = "DISP_E_MEMBERNOTFOUND",
         message = "DISP_E_MEMBERNOTFOUND (0x80020003): property \"balance\" of a comObject() server is read-only"),
    list(call = quote(comInvoke(obj, comIDs(obj, "balance"), "put", list(5))), name = "DISP_E_MEMBERNOTFOUND",
         message = "DISP_E_MEMBERNOTFOUND (0x80020003): property with dispatch identifier 3 of a comObject() server is read-only"),
    list(call = quote(comInvoke(obj, 99L, "method")), name = "DISP_E_MEMBERNOTFOUND",
         message = "DISP_E_MEMBERNOTFOUND (0x80020003): member with dispatch identifier 99 of a comObject() server"),
    # A wrong argument name is the argument's fault, not the member's.
    list(call = quote(comCall(named, "add", a = 1, c = 2)), name = "DISP_E_UNKNOWNNAME",
         message = "DISP_E_UNKNOWNNAME (0x80020006): member \"add\" of server \"Demo.Calc\" has no argument \"c\" (its arguments: a, b)"),
    list(call = quote(comCall(obj, "one", y = 1, z = 2)), name = "DISP_E_UNKNOWNNAME",
         message = "DISP_E_UNKNOWNNAME (0x80020006): member \"one\" of a comObject() server has no argument \"y\", \"z\" (its arguments: x)"),
    list(call = quote(comItems(named)), name = "DISP_E_MEMBERNOTFOUND",
         message = "DISP_E_MEMBERNOTFOUND (0x80020003): server \"Demo.Calc\" cannot be enumerated: it has no member _NewEnum (DISPID_NEWENUM, -4)")
  )
  for (case in cases) {
    e <- comErrorOf(eval(case$call))
    label <- deparse(case$call)
    expect_s3_class(e, c(case$name, "COMError", "QuillServer_error"))
    expect_identical(e$name, case$name, label = label)
    expect_identical(e$message, case$message, label = label)
    expect_identical(conditionCall(e), case$call, label = label)
    expect_false(grepl("RCOM", conditionMessage(e)), label = label)
  }
  for (server in list(obj, named, env)) comRelease(server)
})

test_that("an uncaught failure prints the user's call and the whole message", {
  # The script ends in the error, so the process fails.
  out <- suppressWarnings(inFreshProcess(c(
    "obj <- comObject(methods = list(f = function() stop('it broke')))",
    "comCall(obj, \"f\")"), stdout = TRUE, stderr = TRUE,
    env = paste0("QUILL_LOG_DIR=", tempdir())))
  expect_match(paste(out, collapse = "\n"), paste(
    "Error in `comCall()`:",
    "! E_FAIL (0x80004005): member \"f\" of a comObject() server",
    "Caused by error in `f()`:",
    "! it broke", sep = "\n"), fixed = TRUE)
})

test_that("a reference names what it reaches, and a released or destroyed object says so", {
  keep <- NULL
  obj <- comObject(methods = list(f = function() 1), name = "Demo.Calc",
                   destroy = function() keep <<- comQueryInterface(obj, IID_IDispatch))
  ref <- comQueryInterface(obj, IID_IDispatch)
  expect_identical(comErrorOf(comCall(ref, "Foo"))$message,
                   "DISP_E_UNKNOWNNAME (0x80020006): no member \"Foo\" of server \"Demo.Calc\"")
  comRelease(ref)
  comRelease(obj)
  # The handle and the reference let go of their counts; the reference the
  # destroy hook kept reaches the destroyed server.
  for (released in list(quote(comCall(ref, "f")), quote(comGet(obj, "f")), quote(comAddRef(obj)),
                        quote(comRelease(ref)), quote(comQueryInterface(obj, IID_IDispatch)),
                        quote(serverDefinition(obj)), quote(comTypeInfo(ref)),
                        quote(comConnect(ref, list())))) {
    e <- tryCatch(eval(released), error = function(e) e)
    expect_s3_class(e, c("QuillServer_error_released", "QuillServer_error_argument"))
    # The verbs that pass `...` on to a member name their object `.obj`.
    objArg <- if (as.character(released[[1]]) %in% c("comCall", "comGet")) ".obj" else "obj"
    expect_match(oneLine(e), sprintf("^`%s` (was released|has no count left to give back)", objArg),
                 label = deparse(released))
    expect_identical(conditionCall(e), released)
  }
  e <- comErrorOf(comCall(keep, "f"))
  expect_identical(e$name, "CO_E_OBJNOTCONNECTED")
  expect_match(e$message, "`.obj` reaches a server that was destroyed", fixed = TRUE)
  comRelease(keep)
})

test_that("a foreign failure shows the object's description and source, and the code once", {
  failing <- function(status, scode, description, source, publish, type = NULL)
    .Call(testRoutine("R_testStrictObject"), status, scode, description, source, publish, type)
  cases <- list(
    # Described in the EXCEPINFO, with a Visual Basic error number.
    list(object = failing(0x80020009, 0x800A01C9, "Key already exists", "Scripting.Dictionary", FALSE),
         message = "error 457 (0x800A01C9): member \"Add\" of a COM object: Key already exists (source: Scripting.Dictionary)",
         name = "error 457", classes = "COMError"),
    # The failure itself returned, described by published error information.
    list(object = failing(0x800A01C9, 0, "Key already exists", "Scripting.Dictionary", TRUE),
         message = "error 457 (0x800A01C9): member \"Add\" of a COM object: Key already exists (source: Scripting.Dictionary)",
         name = "error 457", classes = "COMError"),
    # Nothing described: the status alone, once.
    list(object = failing(0x80020009, 0x800A01C9, NULL, NULL, FALSE),
         message = "error 457 (0x800A01C9): member \"Add\" of a COM object",
         name = "error 457", classes = "COMError"),
    list(object = failing(0x80020009, 0x80004005, "Disk full", "Sheet", FALSE),
         message = "E_FAIL (0x80004005): member \"Add\" of a COM object: Disk full (source: Sheet)",
         name = "E_FAIL", classes = c("E_FAIL", "COMError")),
    list(object = failing(0x80020003, 0, NULL, NULL, FALSE),
         message = "DISP_E_MEMBERNOTFOUND (0x80020003): member \"Add\" of a COM object",
         name = "DISP_E_MEMBERNOTFOUND", classes = c("DISP_E_MEMBERNOTFOUND", "COMError")),
    # An object whose type information tells its type's name is named by it.
    list(object = failing(0x80020003, 0, NULL, NULL, FALSE, "IDictionary"),
         message = "DISP_E_MEMBERNOTFOUND (0x80020003): member \"Add\" of a \"IDictionary\" object",
         name = "DISP_E_MEMBERNOTFOUND", classes = c("DISP_E_MEMBERNOTFOUND", "COMError"))
  )
  for (case in cases) {
    e <- comErrorOf(comCall(case$object, "Add", "a", 1))
    expect_identical(e$message, case$message)
    expect_identical(e$name, case$name)
    expect_s3_class(e, case$classes)
  }
})

test_that("COMStop takes a status name or a number and refuses anything else", {
  accepted <- list(
    list(code = "E_FAIL", value = -2147467259L, name = "E_FAIL"),
    list(code = -2147352573L, value = -2147352573L, name = "DISP_E_MEMBERNOTFOUND"),
    list(code = 0x80004005, value = 0x80004005, name = "E_FAIL"),
    list(code = NA_integer_, value = NA_integer_, name = NA_character_),
    list(code = 1, value = 1, name = "S_FALSE")
  )
  for (case in accepted) {
    e <- comErrorOf(COMStop("stopped", case$code))
    expect_identical(conditionMessage(e), "stopped")
    expect_identical(conditionCode(e), case$value)
    expect_identical(e$name, case$name)
  }
  refused <- list("E_NOT_A_CODE", "e_fail", 1.5, 2^32, c(1, 2), TRUE, NA_real_, NULL, list(1))
  for (code in refused) {
    e <- tryCatch(COMStop("stopped", code), error = function(e) e)
    expect_false(inherits(e, "COMError"), label = deparse(code))
    expect_match(conditionMessage(e), "^`code` ", label = deparse(code))
    expect_identical(conditionCall(e)[[1]], as.name("COMStop"))
  }
})

test_that("serverClass() answers for every server kind", {
  setClass("QuillMessageShape", representation(side = "numeric"), where = globalenv())
  on.exit(removeClass("QuillMessageShape", where = globalenv()))
  servers <- list(
    RCOMSObject = comObject(),
    RCOMEnvironmentObject = environmentServer(list(f = function() 1)),
    RCOMFunctionsObject = functionServer("sum"),
    RCOMS4Object = s4Server(new("QuillMessageShape", side = 1), "area"))
  for (kind in names(servers)) {
    expect_identical(serverClass(servers[[kind]]), kind)
    comRelease(servers[[kind]])
  }
})

test_that("errors of the exported functions name the function and the argument", {
  obj <- comObject(properties = list(owner = "Ada"))
  released <- comObject()
  comRelease(released)
  f <- function(a) a
  cases <- list(
    list(quote(comSet(obj, "Owner", "Grace")), ".value"),
    list(quote(comSet(obj, "Owner", value = "Grace")), ".value"),
    list(quote(comCall(list(), "f")), ".obj"),
    list(quote(comGet(1, "f")), ".obj"),
    list(quote(comValue(1)), ".obj"),
    list(quote(comIDs("x", "f")), "obj"),
    list(quote(comInvoke(obj, 1L, "call")), "kind"),
    list(quote(comInvoke(obj, 1L, list())), "kind"),
    list(quote(comInvoke(obj, 1L, 16L)), "kind"),
    list(quote(comInvoke(obj, NA, "get")), "dispid"),
    list(quote(comInvoke(obj, 1L, "method", list(1), named = c(-3L, 2L))), "named"),
    list(quote(comCall(obj, c("owner", "name"))), ".name"),
    list(quote(comGet(obj, NA_character_)), ".name"),
    list(quote(comIDs(obj, c("owner", NA))), "names"),
    list(quote(comObject(methods = list(f))), "methods"),
    list(quote(comObject(methods = list(a = 1))), "methods"),
    list(quote(comObject(properties = 1)), "properties"),
    list(quote(comObject(properties = list(a = 1), readOnly = "b")), "readOnly"),
    list(quote(comObject(methods = list(a = f), default = "b")), "default"),
    list(quote(comObject(destroy = 1)), "destroy"),
    list(quote(byReference(1)), "fun"),
    list(quote(byReference(f, "b")), "..."),
    list(quote(definitionServer(1, f)), "invoke"),
    list(quote(definitionServer(f, NULL)), "lookup"),
    list(quote(definitionServer(f, f, destroy = "x")), "destroy"),
    list(quote(environmentServer(1)), "generator"),
    list(quote(s4Server(1)), "object"),
    list(quote(serverClass(list())), "obj"),
    list(quote(serverDefinition(released)), "obj"),
    list(quote(setServerDefinition(obj, list(1))), "def"),
    list(quote(variant(1, "VT_NOPE")), "type"),
    list(quote(variant(1, list())), "type"),
    list(quote(variant("a", "VT_I2")), "value"),
    list(quote(variantInfo(1)), "v"),
    list(quote(vartypeCode(TRUE)), "type"),
    list(quote(twoDimensionalArray(1:3)), "x"),
    list(quote(COMStop("m", "nope")), "code"),
    list(quote(registerServer("1Bank", f)), "progid"),
    list(quote(registerServer("Bank.Bank", function(x) x)), "factory"),
    list(quote(registerServer("Bank.Bank", calculatorFactory, clsid = "{1}")), "clsid"),
    list(quote(registerServer("Bank.Bank", calculatorFactory, launch = 1)), "launch"),
    list(quote(registerServer("Bank.Bank", calculatorFactory, typeLibrary = NA)), "typeLibrary"),
    list(quote(comTypeInfo(1)), "obj"),
    list(quote(comTypeInfo(obj, events = NA)), "events"),
    list(quote(comTypeInfo(obj, events = TRUE)), "obj"),
    list(quote(comConnect(obj, list(f = 1))), "handlers"),
    list(quote(comConnect(obj, list())), "obj"),
    list(quote(comDisconnect(list())), "connection"),
    list(quote(comFire(1, "Done")), ".obj"),
    list(quote(comFire(obj, "Done")), ".obj"),
    list(quote(comObject(events = list(Done = 1))), "events"),
    list(quote(dataFrameArray(1:3)), "x"),
    list(quote(traceLog("yes")), "on"),
    list(quote(logLimit(-1)), "bytes"),
    list(quote(comServe("x")), "seconds"),
    list(quote(comCreate(42)), "what"),
    list(quote(comGetActive("a\\b")), "what"),
    list(quote(comQueryInterface(obj, "IDispatch")), "iid"),
    list(quote(comRelease(list())), "obj"),
    list(quote(publishObject(1, "Bank.Bank")), "obj"),
    list(quote(unpublishObject(1)), "publication"),
    list(quote(functionServer(42)), "names"),
    list(quote(s4Server(new("SCOMErrorInfo"), generics = 1)), "generics"),
    list(quote(collection(list(), name = 1)), "name"),
    list(quote(createCOMObject(list(), name = "")), "name"),
    list(quote(environmentServer(list(f = f), name = NA)), "name"),
    list(quote(environmentServer(function() 1)), "generator"),
    list(quote(vartypeName("VT_I4")), "code"),
    list(quote(vartypeName(-1)), "code"),
    list(quote(variantArrays(NA)), "on"),
    list(quote(variantToR(1)), "v"),
    list(quote(rToVariant(new("COMCurrency", 1e300))), "x")
  )
  for (case in cases) {
    e <- tryCatch(eval(case[[1]]), error = function(e) e)
    label <- deparse(case[[1]])
    expect_s3_class(e, c("QuillServer_error_argument", "QuillServer_error", "rlang_error"))
    expect_identical(e$argument, case[[2]], label = label)
    expect_identical(conditionCall(e), case[[1]], label = label)
    expect_true(startsWith(conditionMessage(e), sprintf("`%s` ", case[[2]])), label = label)
  }
  comRelease(obj)
})

test_that("registrations that are not there, or already are, say so in their own class", {
  on.exit(unregisterAll())
  registerServer("Bank.Twice", calculatorFactory)
  cases <- list(
    list(quote(registerServer("Bank.Twice", calculatorFactory)),
         "Bank.Twice is already registered: unregisterServer(\"Bank.Twice\") first"),
    list(quote(unregisterServer("Bank.Never")), "Bank.Never is not registered in this session"),
    list(quote(unpublishObject("Bank.Never")), "Nothing of that is published in this session"))
  for (case in cases) {
    e <- tryCatch(eval(case[[1]]), error = function(e) e)
    expect_s3_class(e, c("QuillServer_error_registration", "QuillServer_error"))
    expect_identical(conditionMessage(e), case[[2]])
    expect_identical(conditionCall(e), case[[1]])
  }
})

test_that("creating an unknown ProgID hints at registerServer()", {
  e <- comErrorOf(comCreate("Bank.Bank"))
  expect_s3_class(e, c("CO_E_CLASSSTRING", "COMError", "QuillServer_error"))
  expect_identical(conditionCall(e), quote(comCreate("Bank.Bank")))
  expect_match(conditionMessage(e), "Cannot create Bank.Bank: CO_E_CLASSSTRING", fixed = TRUE)
  expect_match(conditionMessage(e), "registerServer(\"Bank.Bank\", factory)", fixed = TRUE)
  # A class that resolves but that nobody serves has no such hint.
  e <- comErrorOf(comCreate("{6B29FC40-CA47-1067-B31D-00DD010662DA}"))
  expect_identical(e$name, "REGDB_E_CLASSNOTREG")
  expect_false(grepl("registerServer", conditionMessage(e)))
})
