# The messages users read: which member of which object failed, and which
# argument of which function was wrong.

test_that("a failed call names the status in hex, the member and the object", {
  obj <- comObject(methods = list(fail = function() stop("it broke"), one = function(x) x),
                   properties = list(balance = 0), readOnly = "balance")
  cases <- list(
    list(call = quote(comCall(obj, "Foo")), name = "DISP_E_UNKNOWNNAME",
         message = "DISP_E_UNKNOWNNAME (0x80020006): no member \"Foo\" of server RCOMSObject"),
    list(call = quote(comGet(obj, "Foo")), name = "DISP_E_UNKNOWNNAME",
         message = "DISP_E_UNKNOWNNAME (0x80020006): no member \"Foo\" of server RCOMSObject"),
    list(call = quote(comCall(obj, "fail")), name = "E_FAIL",
         message = "E_FAIL (0x80004005): member \"fail\" of server RCOMSObject: it broke"),
    list(call = quote(comCall(obj, "one", 1, 2)), name = "DISP_E_BADPARAMCOUNT",
         message = "DISP_E_BADPARAMCOUNT (0x8002000E): member \"one\" of server RCOMSObject"),
    list(call = quote(comSet(obj, "balance", value = 5)), name = "DISP_E_MEMBERNOTFOUND",
         message = "DISP_E_MEMBERNOTFOUND (0x80020003): member \"balance\" of server RCOMSObject"),
    list(call = quote(comInvoke(obj, 99L, "method")), name = "DISP_E_MEMBERNOTFOUND",
         message = "DISP_E_MEMBERNOTFOUND (0x80020003): member with dispatch identifier 99 of server RCOMSObject")
  )
  for (case in cases) {
    e <- comErrorOf(eval(case$call))
    expect_identical(e$name, case$name)
    expect_identical(conditionMessage(e), case$message)
    expect_identical(conditionCall(e), case$call)
  }
  comRelease(obj)
})

test_that("an uncaught failure prints the user's call and the whole message", {
  # The script ends in the error, so the process fails.
  out <- suppressWarnings(inFreshProcess(c(
    "obj <- comObject(methods = list(f = function() 1))",
    "comCall(obj, \"Foo\")"), stdout = TRUE, stderr = TRUE,
    env = paste0("QUILL_LOG_DIR=", tempdir())))
  expect_true(any(grepl(
    "Error in comCall(obj, \"Foo\") : \n  DISP_E_UNKNOWNNAME (0x80020006): no member \"Foo\" of server RCOMSObject",
    paste(out, collapse = "\n"), fixed = TRUE)))
})

test_that("a reference's failure names the reference", {
  obj <- comObject()
  ref <- comQueryInterface(obj, IID_IDispatch)
  e <- comErrorOf(comCall(ref, "Foo"))
  expect_match(conditionMessage(e), "no member \"Foo\" of <COMIDispatch 0x[0-9a-f]+: RCOMSObject>$")
  rm(ref, e)
  gc()
  comRelease(obj)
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
    list(quote(comSet(obj, "Owner", "Grace")), "value"),
    list(quote(comCall(list(), "f")), "obj"),
    list(quote(comGet(1, "f")), "obj"),
    list(quote(comIDs("x", "f")), "obj"),
    list(quote(comInvoke(obj, 1L, "call")), "kind"),
    list(quote(comInvoke(obj, 1L, list())), "kind"),
    list(quote(comInvoke(obj, 1L, 16L)), "kind"),
    list(quote(comInvoke(obj, NA, "get")), "dispid"),
    list(quote(comInvoke(obj, 1L, "method", list(1), named = c(-3L, 2L))), "named"),
    list(quote(comCall(obj, c("owner", "name"))), "name"),
    list(quote(comGet(obj, NA_character_)), "name"),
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
    list(quote(COMStop("m", "nope")), "code")
  )
  for (case in cases) {
    e <- tryCatch(eval(case[[1]]), error = function(e) e)
    label <- deparse(case[[1]])
    expect_s3_class(e, "error")
    expect_identical(conditionCall(e), case[[1]], label = label)
    expect_true(startsWith(conditionMessage(e), sprintf("`%s` ", case[[2]])), label = label)
  }
  comRelease(obj)
})
