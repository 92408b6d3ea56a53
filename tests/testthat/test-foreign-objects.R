# Foreign objects are not trusted: an interface or a VARIANT one hands back
# is checked before use. A success without an interface is the "COMError"
# E_POINTER "... returned no interface"; a count or a pointer that makes no
# sense is an R error or a value, never a dereference.

lyingObject <- function(lie) .Call(testRoutine("R_testLyingObject"), lie)
IID_IEnumVARIANT <- "{00020404-0000-0000-C000-000000000046}"

# The enumerator a foreign object answers DISPID_NEWENUM with, R-held.
foreignEnumerator <- function(obj) comInvoke(obj, -4L, "method", raw = TRUE)$value

test_that("a success that hands back no interface is an E_POINTER error naming the call", {
  skip_without_test_support()
  cases <- list(
    list(use = function() comItems(lyingObject("nullQuery")),
         message = "QueryInterface(IID_IEnumVARIANT) returned no interface"),
    list(use = function() comItems(lyingObject("nullEnumerator")),
         message = "DISPID_NEWENUM returned no interface"),
    list(use = function() comQueryInterface(lyingObject("nullQuery"), IID_IEnumVARIANT),
         message = "QueryInterface returned no interface"),
    list(use = function() .Call(QuillServer:::R_comEnumClone,
                                foreignEnumerator(lyingObject("nullClone"))),
         message = "Clone returned no interface"))
  for (case in cases) {
    e <- comErrorOf(case$use())
    expect_identical(e$name, "E_POINTER", label = case$message)
    expect_identical(conditionMessage(e), case$message)
  }
  # Asked through the package's own error-information check, the null
  # answer is no support for it.
  checked <- withoutStderr(.Call(testRoutine("R_testCheckErrorInfo"), lyingObject("nullQuery"),
                                 -2147467259, TRUE))
  expect_equal(checked[[1]], hresult("E_POINTER"))
  expect_null(checked[[2]])
})

test_that("creation refuses a server that answers IDispatch with nothing", {
  skip_without_test_support()
  on.exit(unregisterAll())
  registerServer("Budget.Liar", function() lyingObject("nullDispatch"))
  e <- comErrorOf(comCreate("Budget.Liar"))
  expect_identical(e$name, "E_POINTER")
  publishObject(lyingObject("nullDispatch"), "Budget.Lying")
  e <- comErrorOf(comGetActive("Budget.Lying"))
  expect_identical(e$name, "E_POINTER")
  expect_match(conditionMessage(e), "QueryInterface returned no interface", fixed = TRUE)
})

test_that("type information of an object that answers IDispatch with nothing is an E_POINTER error", {
  skip_without_test_support()
  e <- comErrorOf(comTypeInfo(lyingObject("nullDispatch")))
  expect_identical(e$name, "E_POINTER")
})

test_that("an enumerator that says it fetched more than asked gives no more than asked", {
  skip_without_test_support()
  e <- foreignEnumerator(lyingObject("overfetch"))
  step <- .Call(QuillServer:::R_comEnumNext, e, 2, TRUE)
  expect_equal(step$fetched, 7)
  expect_identical(step$items, list(0L, 1L))
  expect_true(step$beyondUntouched)
  expect_error(comItems(lyingObject("overfetch")), "fetched more items than asked for")
})

test_that("results and items whose pointers point nowhere are values or R errors", {
  skip_without_test_support()
  kinds <- .Call(testRoutine("R_testGarbageKinds"))
  # Member k of a lying object answers the garbage VARIANT of kind k; its
  # enumerator gives one of each kind in turn.
  expected <- list("VT_DISPATCH" = NULL, "VT_UNKNOWN" = NULL, "VT_BYREF|VT_DISPATCH" = NULL,
                   "VT_BYREF|VT_VARIANT" = NULL, "VT_BYREF|VT_I4" = NULL,
                   "VT_ARRAY|VT_I4" = "bounds of array", "VT_BYREF|VT_ARRAY|VT_VARIANT" = NULL,
                   "VT_BSTR" = "", "VT_BYREF|VT_BSTR" = "", "no type" = "holder")
  expect_length(expected, kinds)
  liar <- lyingObject("garbageItems")
  items <- foreignEnumerator(liar)
  expectNoLeaks(for (k in seq_len(kinds)) {
    label <- names(expected)[k]
    got <- withoutStderr(tryCatch(list(value = comInvoke(liar, k, "method")),
                                  error = function(e) list(error = conditionMessage(e))))
    fetched <- withoutStderr(tryCatch(.Call(QuillServer:::R_comEnumNext, items, 1, TRUE)$items,
                                      error = function(e) list(error = conditionMessage(e))))
    want <- expected[[k]]
    if (identical(want, "bounds of array")) {
      expect_match(got$error, want, label = label)
      expect_match(fetched$error, want, label = label)
    } else if (identical(want, "holder")) {
      expect_s4_class(got$value, "VARIANT")
      expect_s4_class(fetched[[1]], "VARIANT")
    } else {
      expect_identical(got$value, want, label = label)
      expect_identical(fetched[[1]], want, label = label)
    }
    rm(got, fetched)
  })
})

# A foreign object, wrapped through the C interface, whose type information
# tells the lie named; told "honest", it describes a method with one
# parameter and a variable, and events alike.
lyingTypes <- function(lie) .Call(testRoutine("R_testLyingTypeInfo"), lie)

test_that("type information that lies is a classed error naming the object and the call, for every reader", {
  skip_without_test_support()
  verbs <- list(members = function(obj) comTypeInfo(obj),
                events = function(obj) comTypeInfo(obj, events = TRUE),
                connect = function(obj) comConnect(obj, list(member = function(...) NULL)))
  # The lie, the status of its error and its last words; NA where a verb
  # never meets the lie (it connects through the class, not the library).
  lies <- list(
    list("nullTypeAttr", "E_POINTER", "GetTypeAttr answered S_OK with no TYPEATTR"),
    list("nullFuncDesc", "E_POINTER", "GetFuncDesc(0) answered S_OK with no FUNCDESC"),
    list("nullVarDesc", "E_POINTER", "GetVarDesc(0) answered S_OK with no VARDESC"),
    list("nullParameterArray", "E_POINTER", "GetFuncDesc(0) answered 3 parameters and no parameter array"),
    list("negativeParameters", "E_UNEXPECTED", "GetFuncDesc(0) answered -2 parameters"),
    list("tooManyParameters", "TYPE_E_SIZETOOBIG",
         "GetFuncDesc(0) answered 2001 parameters, more than type information can describe"),
    list("tooManyFunctions", "TYPE_E_SIZETOOBIG",
         "GetTypeAttr answered 4097 functions, more than type information can describe"),
    list("namesPastArray", "E_UNEXPECTED", "GetNames answered 7 names for room for 2"),
    list("nullRefTypeInfo", "E_POINTER", "GetRefTypeInfo(0) answered S_OK with no interface"),
    list("classForInterface", "E_UNEXPECTED", "GetRefTypeInfo(0) answered a class for an interface the class implements"),
    list("nullClassInfo", "E_POINTER", "GetClassInfo answered S_OK with no interface"),
    list("nullContainingLibrary", "E_POINTER", "GetContainingTypeLib answered S_OK with no interface", connect = NA))
  for (lie in lies) {
    for (verb in names(verbs)) {
      label <- paste(lie[[1]], verb)
      e <- comErrorOf(verbs[[verb]](lyingTypes(lie[[1]])))
      if (identical(lie[[verb]], NA)) {
        expect_identical(e$name, "E_NOINTERFACE", label = label)
        next
      }
      expect_identical(e$name, lie[[2]], label = label)
      what <- if (verb == "connect") "the events" else "the type information"
      expect_identical(conditionMessage(e),
                       sprintf("%s (%s): %s of a \"Liar\" object could not be read: %s", lie[[2]],
                               c(E_POINTER = "0x80004003", E_UNEXPECTED = "0x8000FFFF",
                                 TYPE_E_SIZETOOBIG = "0x800288C5")[[lie[[2]]]], what, lie[[3]]),
                       label = label)
    }
  }
})

test_that("the lying type information's honest answers are read, so that each lie is what fails", {
  skip_without_test_support()
  honest <- lyingTypes("honest")
  members <- comTypeInfo(honest)
  expect_identical(members$name, c("Member", "Member", "Member"))
  expect_identical(members$kind, c("method", "get", "put"))
  expect_identical(members$params[[1]], "p1")
  expect_identical(attr(comTypeInfo(honest, events = TRUE), "typeName"), "LiarEvents")
  # It has no connection points: connecting fails only at the advice.
  e <- comErrorOf(comConnect(honest, list(member = function(...) NULL)))
  expect_match(conditionMessage(e), "QueryInterface(IConnectionPointContainer) failed", fixed = TRUE)
})
