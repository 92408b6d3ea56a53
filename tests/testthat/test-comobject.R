# comObject() as the clients that use it really call it.

IID_IDispatchEx <- "{A6EF9860-C720-11D0-9337-00A0C90DCAA9}"

# A client's variable as a script host passes it, and as VBA passes a Long.
scriptVariable <- function(x) variant(x, "VT_BYREF|VT_VARIANT")
vbaLong <- function(x) variant(x, "VT_BYREF|VT_I4")
omitted <- function() variant(NULL, "VT_ERROR")

calculator <- function(...) {
  comObject(methods = list(
    sub = function(x, y) x - y,
    scale = function(x, factor = 10) x * factor,
    describe = function(first, second) {
      c(if (missing(first)) "missing" else first, if (missing(second)) "missing" else second)
    },
    fail = function() stop("calculator broke"),
    count = function(...) nargs()
  ), ...)
}

test_that("methods receive the client's arguments in the client's order", {
  obj <- calculator()
  expectNoLeaks(local({
    expect_equal(comCall(obj, "sub", 10, 2), 8)
    expect_equal(comInvoke(obj, comIDs(obj, "sub"), 3L, list(2, 10)), 8)
    expect_equal(comCall(obj, "count"), 0)
    expect_equal(comCall(obj, "count", 1, "a", TRUE), 3)
  }))
  expect_equal(countOf(obj), 1)
  comRelease(obj)
})

test_that("names beyond ASCII are matched without regard to case too", {
  half <- function(x) x / 2
  formals(half) <- setNames(alist(x = ), "b\u00e9ta")
  body(half) <- call("/", as.name("b\u00e9ta"), 2)
  obj <- comObject(methods = setNames(list(half, function(x) x), c("\u00c9t\u00e9", "plain")))
  ete <- comIDs(obj, "\u00e9t\u00e9")
  expect_identical(comIDs(obj, c("\u00c9T\u00c9", "B\u00c9TA")), c(ete, 0L))
  expect_identical(comIDs(obj, "PLAIN"), comIDs(obj, "plain"))
  expect_identical(idsStatus(obj, "ete")$ids, -1L)
  expect_equal(comCall(obj, "\u00e9T\u00e9", 8), 4)
  comRelease(obj)
})

test_that("member and argument names are matched without regard to case", {
  obj <- calculator(properties = list(Precision = 2L))
  sub <- comIDs(obj, "sub")
  expect_identical(comIDs(obj, c("SUB", "Y", "x")), c(sub, 1L, 0L))
  expect_identical(comIDs(obj, "precision"), comIDs(obj, "PRECISION"))
  expect_equal(comCall(obj, "Sub", Y = 2, X = 10), 8)
  expect_equal(comCall(obj, "sub", y = 2, 10), 8)
  seen <- idsStatus(obj, c("sub", "z", "y"))
  expect_equal(seen$status, hresult("DISP_E_UNKNOWNNAME"))
  expect_identical(seen$ids, c(sub, -1L, 1L))
  seen <- idsStatus(obj, "nothing")
  expect_identical(seen$ids, -1L)
  comRelease(obj)
})

test_that("an omitted optional argument is a missing argument", {
  obj <- calculator()
  expect_equal(withoutStderr(comCall(obj, "scale", 3, omitted())), 30)
  expect_identical(withoutStderr(comCall(obj, "describe", omitted(), "b")), c("missing", "b"))
  expect_identical(withoutStderr(comCall(obj, "describe", "a", scriptVariable(omitted()))),
                   c("a", "missing"))
  # Trailing arguments left out altogether.
  expect_equal(comCall(obj, "scale", 3), 30)
  comRelease(obj)
})

test_that("by-reference arguments arrive as values unless the method asks for the reference", {
  obj <- comObject(methods = list(
    add = function(x, y) x + y,
    divide = byReference(function(a, b, remainder) {
      if (is(remainder, "VARIANTReference")) value(remainder) <- a %% b
      a %/% b
    }, "remainder")))
  expectNoLeaks(local({
    expect_equal(comCall(obj, "add", vbaLong(2L), vbaLong(3L)), 5L)
    expect_equal(comCall(obj, "add", scriptVariable(2), 3), 5)
    rest <- vbaLong(0L)
    expect_equal(comCall(obj, "divide", 17L, 5L, rest), 3L)
    expect_identical(variantInfo(rest)$target$value, 2L)
    # Asked for by name as well.
    rest <- vbaLong(0L)
    expect_equal(comCall(obj, "divide", remainder = rest, 17L, 4L), 4L)
    expect_identical(variantInfo(rest)$target$value, 1L)
    # A script host's variable cannot be written: its value arrives.
    expect_equal(comCall(obj, "divide", 17L, 5L, scriptVariable(0L)), 3L)
  }))
  expect_error(byReference(function(a) a, "b"), "not arguments of the method: b")
  comRelease(obj)
})

test_that("properties are got and put, and read-only ones refuse a put", {
  other <- comObject()
  obj <- comObject(properties = list(name = "Ada", id = 7L, peer = NULL), readOnly = "ID")
  expectNoLeaks(local({
    expect_identical(comGet(obj, "Name"), "Ada")
    comSet(obj, "NAME", .value = "Grace")
    expect_identical(comGet(obj, "name"), "Grace")
    # What a script host sends for obj.Name = v with v a variable.
    comInvoke(obj, comIDs(obj, "name"), "put", list(scriptVariable("Hopper")), named = -3L)
    expect_identical(comGet(obj, "name"), "Hopper")
    # A VBA Long variable's value, not a reference, is kept.
    comSet(obj, "name", .value = vbaLong(5L))
    expect_identical(comGet(obj, "name"), 5L)
    # Set obj.Peer = other
    comInvoke(obj, comIDs(obj, "peer"), "putref", list(comQueryInterface(other, IID_IDispatch)),
              named = -3L)
    expect_s4_class(comGet(obj, "peer"), "COMIDispatch")
    # The property's reference is the only one left.
    gc()
    expect_equal(countOf(other), 2)
    e <- comErrorOf(comSet(obj, "id", .value = 8L))
    expect_identical(e$name, "DISP_E_MEMBERNOTFOUND")
    expect_identical(comGet(obj, "id"), 7L)
    expect_identical(comErrorOf(comGet(obj, "id", 1))$name, "DISP_E_BADPARAMCOUNT")
    expect_identical(comErrorOf(comInvoke(obj, comIDs(obj, "name"), "put", list("x")))$name,
                     "DISP_E_PARAMNOTFOUND")
    for (value in list(omitted(), scriptVariable(omitted())))
      expect_identical(withoutStderr(comErrorOf(comSet(obj, "name", .value = value)))$name,
                       "DISP_E_PARAMNOTFOUND")
    expect_identical(comGet(obj, "name"), 5L)
  }))
  comSet(obj, "peer", .value = NULL)
  gc()
  expect_equal(countOf(other), 1)
  comRelease(obj)
  comRelease(other)
})

test_that("methods see the properties, and change them with <<-", {
  obj <- comObject(
    methods = list(bump = function(by = 1) {
      count <<- count + by
      count
    }),
    properties = list(count = 0), readOnly = "count")
  expect_equal(comCall(obj, "bump"), 1)
  expect_equal(comCall(obj, "bump", 5), 6)
  expect_equal(comGet(obj, "count"), 6)
  comRelease(obj)
})

test_that("the default member answers DISPID_VALUE", {
  obj <- calculator(default = "scale")
  expect_equal(comInvoke(obj, 0L, 3L, list(4)), 40)
  expect_equal(comInvoke(obj, 0L, "get", list(10, 4)), 40)
  comRelease(obj)
  obj <- comObject(properties = list(value = 5), default = "Value")
  expect_equal(comInvoke(obj, 0L, "get"), 5)
  comInvoke(obj, 0L, "put", list(6), named = -3L)
  expect_equal(comGet(obj, "value"), 6)
  comRelease(obj)
  obj <- calculator()
  expect_identical(comErrorOf(comInvoke(obj, 0L, 3L))$name, "DISP_E_MEMBERNOTFOUND")
  comRelease(obj)
})

test_that("arguments to a property holding an object go to the object's default member", {
  fruit <- collection(list(apple = 3, pear = 5))
  made <- comCall(comObject(methods = list(make = function() fruit)), "make")
  expect_s4_class(made, "COMIDispatch")
  obj <- comObject(methods = list(items = function() fruit),
                   properties = list(held = fruit, reference = made, n = 2))
  # obj.Held(2) and obj.Held("apple") as script hosts and comGet() send them
  for (member in c("held", "reference")) {
    id <- comIDs(obj, member)
    expect_identical(comInvoke(obj, id, c("method", "get"), list(2)), 5, label = member)
    expect_identical(comInvoke(obj, id, "get", list("apple")), 3, label = member)
  }
  # The item's own failure reaches the client unchanged.
  e <- comErrorOf(comGet(obj, "held", 7))
  expect_identical(e$code, 9L)
  expect_identical(e$status, hresult("DISP_E_EXCEPTION"))
  expect_identical(e$description, "Subscript out of range: 7")
  # A value that is no object, and a method's result, take no extra arguments.
  expect_identical(comErrorOf(comGet(obj, "n", 1))$name, "DISP_E_BADPARAMCOUNT")
  expect_identical(comErrorOf(comCall(obj, "items", 1))$name, "DISP_E_BADPARAMCOUNT")
  comRelease(made)
  comRelease(obj)
})

test_that("a put with arguments on a property holding an object is its default member's put", {
  rec <- recorder()
  target <- definitionServer(rec$invoke, function(names) rep(1L, length(names)))
  obj <- comObject(properties = list(cells = target, n = 1))
  comInvoke(obj, comIDs(obj, "cells"), "put", list("new", 4L), named = -3L)
  expect_identical(rec$last()[c("id", "flags", "args", "named")],
                   list(id = 0L, flags = c(FALSE, FALSE, TRUE, FALSE), args = list("new", 4L),
                        named = -3L))
  # Without arguments, a put replaces the property itself.
  comSet(obj, "cells", .value = 9)
  expect_identical(comGet(obj, "cells"), 9)
  expect_identical(comErrorOf(comInvoke(obj, comIDs(obj, "n"), "put", list(2, 1), named = -3L))$name,
                   "DISP_E_BADPARAMCOUNT")
  comRelease(obj)
})

test_that("what script hosts send is served", {
  obj <- calculator(properties = list(total = 0))
  expectNoLeaks(local({
    # A fresh lookup and a query for another interface before every call.
    for (i in 1:2) {
      expect_null(comQueryInterface(obj, IID_IDispatchEx))
      id <- comIDs(obj, "sub")
      expect_equal(comInvoke(obj, id, 3L, list(scriptVariable(1), scriptVariable(10))), 9)
    }
    # A statement call: wFlags 1 and no result VARIANT.
    expect_null(comInvoke(obj, comIDs(obj, "sub"), 1L, list(1, 2), result = FALSE))
    # total = 7 with a variable, then x = total
    comInvoke(obj, comIDs(obj, "total"), 4L, list(scriptVariable(7)), named = -3L)
    expect_equal(comInvoke(obj, comIDs(obj, "total"), 3L), 7)
  }))
  expect_equal(countOf(obj), 1)
  comRelease(obj)
})

test_that("misuse of a member answers the status a client expects", {
  obj <- calculator(properties = list(p = 1))
  cases <- list(
    list(call = quote(comInvoke(obj, comIDs(obj, "sub"), "put", list(1), named = -3L)),
         name = "DISP_E_MEMBERNOTFOUND"),
    list(call = quote(comCall(obj, "sub", 1, 2, 3)), name = "DISP_E_BADPARAMCOUNT"),
    list(call = quote(comInvoke(obj, comIDs(obj, "sub"), 1L, list(1, 2), named = 5L)),
         name = "DISP_E_PARAMNOTFOUND"),
    list(call = quote(comInvoke(obj, 99L, 1L)), name = "DISP_E_MEMBERNOTFOUND"),
    list(call = quote(comCall(obj, "fail")), name = "E_FAIL", status = "DISP_E_EXCEPTION"),
    list(call = quote(comCall(obj, "sub", "a", 1)), name = "E_FAIL", status = "DISP_E_EXCEPTION")
  )
  for (case in cases) {
    e <- comErrorOf(eval(case$call))
    expect_identical(e$name, case$name, label = deparse(case$call))
    # A status of the protocol comes alone; an exception carries its scode.
    expect_identical(e$status, if (!is.null(case$status)) hresult(case$status),
                     label = deparse(case$call))
  }
  expect_identical(comErrorOf(comCall(obj, "fail"))$description, "calculator broke")
  expect_equal(countOf(obj), 1)
  comRelease(obj)
})

test_that("a method's COMError result gives the client its code", {
  obj <- comObject(methods = list(full = function() {
    tryCatch(COMStop("The disk is full", hresult("E_OUTOFMEMORY")),
             COMError = function(e) e)
  }))
  e <- comErrorOf(comCall(obj, "full"))
  expect_identical(e$name, "E_OUTOFMEMORY")
  expect_identical(e$description, "The disk is full")
  comRelease(obj)
})

test_that("destroy runs once, when the last client lets go", {
  destroyed <- 0
  obj <- comObject(methods = list(f = function() 1),
                   destroy = function() destroyed <<- destroyed + 1)
  ref <- comQueryInterface(obj, IID_IDispatch)
  comCall(ref, "f")
  comRelease(obj)
  expect_equal(destroyed, 0)
  rm(ref)
  gc()
  expect_equal(destroyed, 1)
})

test_that("a definition clients could not use is refused", {
  f <- function() 1
  cases <- list(
    list(args = list(methods = list(f)), message = "`methods` must be a named list: every member needs a name"),
    list(args = list(properties = list(1)), message = "`properties` must be a named list"),
    list(args = list(methods = list(a = 1)), message = "`methods` must hold functions only"),
    list(args = list(methods = list(a = f), properties = list(A = 1)),
         message = "differ in more than letter case: A"),
    list(args = list(properties = list(a = 1), readOnly = "b"),
         message = "`readOnly` names properties that are not there: b"),
    list(args = list(methods = list(a = f), default = "b"), message = "`default` \"b\" is not a member"),
    list(args = list(methods = f), message = "`methods` must be a named list"),
    list(args = list(destroy = 1), message = "`destroy` must be a function")
  )
  for (case in cases) {
    expect_error(do.call(comObject, case$args), case$message, fixed = TRUE, label = case$message)
  }
})
