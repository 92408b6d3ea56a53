# What the package's objects show when printed.

printed <- function(x) capture.output(print(x))

test_that("servers show their kind, count, members and argument order", {
  setClass("QuillPrintSquare", representation(side = "numeric"), where = globalenv())
  on.exit(removeClass("QuillPrintSquare", where = globalenv()))
  lastFirst <- "  arguments arrive last first (use comObject() for the client's order)"
  cases <- list(
    list(make = function() comObject(methods = list(add = function(x, y) x + y),
                                     properties = list(total = 0)),
         lines = c("<RCOMSObject: comObject() server, 1 reference>",
                   "  members: add, total")),
    list(make = function() definitionServer(function(...) NULL, function(names) 1L),
         lines = c("<RCOMSObject: definition-list server, 1 reference>",
                   "  members: those its lookup function answers")),
    list(make = function() environmentServer(list(add = function(a, b) a + b, neg = `-`)),
         lines = c("<RCOMEnvironmentObject: environment server, 1 reference>",
                   "  members: add, neg", lastFirst)),
    list(make = function() functionServer(c("sum", "max")),
         lines = c("<RCOMFunctionsObject: function-list server, 1 reference>",
                   "  members: sum, max", lastFirst)),
    list(make = function() s4Server(new("QuillPrintSquare", side = 2), "area"),
         lines = c("<RCOMS4Object: S4 server, 1 reference>", "  members: area", lastFirst))
  )
  for (case in cases) {
    obj <- case$make()
    expect_identical(printed(obj), case$lines)
    expect_identical(format(obj), case$lines)
    comRelease(obj)
  }
})

test_that("a server's line follows its count and says when it is released", {
  obj <- comObject(methods = list(f = function() 1))
  comAddRef(obj)
  expect_identical(format(obj)[1], "<RCOMSObject: comObject() server, 2 references>")
  comRelease(obj)
  comRelease(obj)
  expect_identical(printed(obj), c("<RCOMSObject: comObject() server, released>",
                                   "  members: f"))
})

test_that("R-held VARIANTs show their type and value", {
  cases <- list(
    list(v = variant(7L, "VT_I2"), text = "<VARIANT VT_I2 7>"),
    list(v = variant(-2.5, "VT_R8"), text = "<VARIANT VT_R8 -2.5>"),
    list(v = variant("say \"hi\"", "VT_BSTR"), text = "<VARIANT VT_BSTR \"say \\\"hi\\\"\">"),
    list(v = variant(NULL, "VT_BSTR"), text = "<VARIANT VT_BSTR null>"),
    list(v = variant(TRUE, "VT_BOOL"), text = "<VARIANT VT_BOOL TRUE>"),
    list(v = variant(FALSE, "VT_BOOL"), text = "<VARIANT VT_BOOL FALSE>"),
    list(v = variant(1, "VT_BOOL"), text = "<VARIANT VT_BOOL 1>"),
    list(v = variant(NULL, "VT_ERROR"), text = "<VARIANT VT_ERROR DISP_E_PARAMNOTFOUND (0x80020004)>"),
    list(v = variant(NULL, "VT_EMPTY"), text = "<VARIANT VT_EMPTY>"),
    list(v = variant(NULL, "VT_DISPATCH"), text = "<VARIANT VT_DISPATCH null>"),
    list(v = variant(matrix(1:6, 2), "VT_ARRAY|VT_I4"), text = "<VARIANT VT_ARRAY|VT_I4 2x3>"),
    list(v = rToVariant(list(1, "a")), text = "<VARIANT VT_ARRAY|VT_VARIANT 2>"),
    list(v = variant(NULL, "VT_ARRAY|VT_R8"), text = "<VARIANT VT_ARRAY|VT_R8 null array>"),
    list(v = variant(5L, "VT_BYREF|VT_I4"), text = "<VARIANT VT_BYREF|VT_I4 -> VT_I4 5>"),
    list(v = variant(NULL, "VT_BYREF|VT_I4"), text = "<VARIANT VT_BYREF|VT_I4 -> null>")
  )
  for (case in cases) {
    expect_identical(format(case$v), case$text)
    expect_identical(printed(case$v), case$text)
  }
  saved <- unserialize(serialize(variant(1L, "VT_I4"), NULL))
  expect_identical(format(saved), "<VARIANT: not valid (from another session)>")
})

test_that("holders and references show what they carry", {
  holder <- withoutStderr(variantToR(variant(NULL, "VT_ERROR")))
  expect_identical(capture.output(holder),
                   "<VARIANT holder VT_ERROR DISP_E_PARAMNOTFOUND (0x80020004)>")
  obj <- comObject()
  ref <- comQueryInterface(obj, IID_IDispatch)
  expect_identical(capture.output(ref), "<COMIDispatch: a comObject() server>")
  named <- comObject(name = "Budget.Sheet")
  namedRef <- comQueryInterface(named, IID_IDispatch)
  expect_identical(format(namedRef), "<COMIDispatch: server \"Budget.Sheet\">")
  comRelease(namedRef)
  comRelease(named)
  foreign <- .Call(testRoutine("R_testStrictObject"), 0, 0, NULL, NULL, FALSE, NULL)
  expect_match(format(foreign), "^<COMIDispatch 0x[0-9a-f]+>$")
  typed <- .Call(testRoutine("R_testStrictObject"), 0, 0, NULL, NULL, FALSE, "IDictionary")
  expect_identical(format(typed), "<COMIDispatch: a \"IDictionary\" object>")
  expect_identical(capture.output(new("COMUnknown")), "<COMUnknown null>")
  rm(ref)
  gc()
  comRelease(obj)
  byRef <- variant(7L, "VT_BYREF|VT_I4")
  kept <- variantToR(byRef, function(ref) {
    expect_identical(capture.output(ref), "<VARIANTReference VT_BYREF|VT_I4: 7>")
    ref
  })
  expect_identical(capture.output(kept), "<VARIANTReference VT_BYREF|VT_I4: no longer valid>")
})

test_that("typed numbers show as dates, amounts and status names", {
  cases <- list(
    list(x = new("COMDate", c(0, 45000)), lines = c("<COMDate>", "[1] 1899-12-30 2023-03-15")),
    list(x = new("COMDate", 45000.75), lines = c("<COMDate>", "[1] 2023-03-15 18:00:00")),
    # Before 1899 the fraction counts forward from the day: -1.25 is 06:00.
    list(x = new("COMDate", -1.25), lines = c("<COMDate>", "[1] 1899-12-29 06:00:00")),
    list(x = new("COMCurrency", c(12.5, -0.0001)), lines = c("<COMCurrency>", "[1] 12.5000 -0.0001")),
    list(x = new("COMDecimal", 1.25), lines = c("<COMDecimal>", "[1] 1.25")),
    list(x = new("HResult", c(0, -2147467259)),
         lines = c("<HResult>", "[1] S_OK (0x00000000)   E_FAIL (0x80004005)"))
  )
  for (case in cases) expect_identical(capture.output(case$x), case$lines)
})
