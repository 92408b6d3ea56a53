# Enumeration: DISPID_NEWENUM, the IEnumVARIANT a server hands out, and the
# collection objects built on it, seen exactly as a client sees them.

S_OK <- 0
S_FALSE <- 1

# The enumerator a server answers DISPID_NEWENUM with, as a "COMUnknown".
enumeratorOf <- function(obj) comInvoke(obj, -4L, c("method", "get"))

enumNext <- function(e, celt, fetched = TRUE) {
  .Call(QuillServer:::R_comEnumNext, e, celt, fetched)
}
enumSkip <- function(e, celt) .Call(QuillServer:::R_comEnumSkip, e, celt)
enumReset <- function(e) .Call(QuillServer:::R_comEnumReset, e)
enumClone <- function(e) .Call(QuillServer:::R_comEnumClone, e)

# An environment to put among items, and a test of whether R has collected
# it: proof that nothing preserves the items any longer.
probe <- function() {
  state <- new.env()
  state$collected <- FALSE
  list(env = local({
    watched <- new.env()
    reg.finalizer(watched, function(e) state$collected <- TRUE)
    watched
  }), collected = function() {
    # A finalizer that releases may make more collectable only for the next.
    gc()
    gc()
    state$collected
  })
}

test_that("Next fetches as the platform says: celt, pCeltFetched and S_FALSE at the end", {
  obj <- collection(list(10, 20, 30))
  e <- enumeratorOf(obj)
  expect_s4_class(e, "COMUnknown")
  steps <- list(
    list(celt = 0, status = S_OK, fetched = 0, items = list()),
    list(celt = 2, status = S_OK, fetched = 2, items = list(10, 20)),
    # More than remain: what there is, and S_FALSE.
    list(celt = 5, status = S_FALSE, fetched = 1, items = list(30)),
    list(celt = 1, status = S_FALSE, fetched = 0, items = list()),
    list(celt = 0, status = S_OK, fetched = 0, items = list())
  )
  for (step in steps) {
    seen <- enumNext(e, step$celt)
    label <- paste("celt", step$celt, "items", length(step$items))
    expect_equal(seen$status, step$status, label = label)
    expect_equal(seen$fetched, step$fetched, label = label)
    expect_identical(seen$items, step$items, label = label)
    expect_true(seen$beyondUntouched, label = label)
  }
  comRelease(obj)
})

test_that("a null pCeltFetched is allowed for one item only", {
  obj <- collection(list("a", "b"))
  e <- enumeratorOf(obj)
  expect_equal(enumNext(e, 2, fetched = FALSE)$status, hresult("E_INVALIDARG"))
  for (item in list("a", "b")) {
    seen <- enumNext(e, 1, fetched = FALSE)
    expect_equal(seen$status, S_OK)
    expect_identical(seen$items, list(item))
  }
  seen <- enumNext(e, 1, fetched = FALSE)
  expect_equal(seen$status, S_FALSE)
  expect_identical(seen$items, list())
  comRelease(obj)
})

test_that("Skip moves on, S_FALSE past the end; Reset starts again", {
  obj <- collection(1:5)
  e <- enumeratorOf(obj)
  expect_equal(enumSkip(e, 0), S_OK)
  expect_equal(enumSkip(e, 3), S_OK)
  expect_identical(enumNext(e, 1)$items, list(4L))
  expect_equal(enumSkip(e, 2), S_FALSE)
  expect_identical(enumNext(e, 1)[c("status", "items")], list(status = S_FALSE, items = list()))
  expect_equal(enumReset(e), S_OK)
  expect_identical(enumNext(e, 5)$items, as.list(1:5))
  expect_equal(enumReset(e), S_OK)
  expect_equal(enumSkip(e, 5), S_OK)
  expect_equal(enumNext(e, 1)$status, S_FALSE)
  comRelease(obj)
})

test_that("a clone starts where its original stands and moves on its own", {
  obj <- collection(list("a", "b", "c"))
  e <- enumeratorOf(obj)
  enumSkip(e, 1)
  copy <- enumClone(e)
  expect_s4_class(copy, "COMUnknown")
  expect_identical(enumNext(copy, 2)$items, list("b", "c"))
  expect_identical(enumNext(e, 1)$items, list("b"))
  enumReset(copy)
  expect_identical(enumNext(e, 5)$items, list("c"))
  expect_identical(comItems(obj), list("a", "b", "c"))
  expect_identical(.Call(QuillServer:::R_comEnumItems, copy), list("a", "b", "c"))
  comRelease(obj)
})

test_that("items are converted as results are, each the caller's own copy", {
  withServer <- comObject(properties = list(x = 1))
  items <- list(1L, 2.5, "t\u00e9xt", TRUE, NULL, c(1, 2), list(name = "rec"),
                comQueryInterface(withServer, IID_IDispatch))
  obj <- comObject(enumerate = function() items)
  expectNoLeaks(local({
    got <- comItems(obj)
    expect_length(got, length(items))
    expect_identical(got[1:6], items[1:6])
    expect_s4_class(got[[7]], "COMIDispatch")
    expect_identical(comGet(got[[7]], "name"), "rec")
    expect_s4_class(got[[8]], "COMIDispatch")
    expect_identical(comGet(got[[8]], "x"), 1)
  }))
  comRelease(obj)
  rm(items)
  gc()
  expect_equal(countOf(withServer), 1)
  comRelease(withServer)
})

test_that("counts balance: the enumerator goes when its last holder lets go", {
  watch <- probe()
  obj <- local({
    items <- structure(list("a", "b"), watched = watch$env)
    comObject(enumerate = function() items)
  })
  watch$env <- NULL
  expectNoLeaks({
    e <- enumeratorOf(obj)
    gc()
    # The client's count alone: the server's own answer gave its count back.
    expect_equal(comAddRef(e), 2)
    expect_equal(comRelease(e), 1)
    copy <- enumClone(e)
    expect_equal(comAddRef(copy), 2)
    expect_equal(comRelease(copy), 1)
    expect_false(watch$collected())
    rm(e, copy)
    expect_false(watch$collected()) # the server's enumerate() still holds the items
  })
  comRelease(obj)
  expect_true(watch$collected())
})

test_that("comItems walks any number of items and gives back all it got", {
  cases <- list(list(), list("one"), as.list(sprintf("item %d", 1:16)),
                as.list(sprintf("item %d", 1:41)))
  for (items in cases) {
    obj <- collection(items)
    expectNoLeaks(expect_identical(comItems(obj), items, label = length(items)))
    expect_equal(countOf(obj), 1, label = length(items))
    comRelease(obj)
  }
})

test_that("an item that cannot be converted fails that Next only", {
  obj <- collection(list("first", list(a = 1), "last"))
  e <- enumeratorOf(obj)
  expect_identical(enumNext(e, 1)$items, list("first"))
  seen <- withPackageFunction("createCOMObject", function(x) stop("refused"),
                              withoutStderr(enumNext(e, 2)))
  expect_equal(seen$status, hresult("E_FAIL"))
  expect_equal(seen$fetched, 0)
  expect_true(seen$beyondUntouched)
  rest <- enumNext(e, 2)
  expect_s4_class(rest$items[[1]], "COMIDispatch")
  expect_identical(rest$items[[2]], "last")
  comRelease(obj)
})

test_that("DISPID_NEWENUM answers a method call or a get, each time afresh", {
  current <- list(1, 2)
  obj <- comObject(enumerate = function() current, properties = list(p = 0))
  expect_identical(comIDs(obj, "_NewEnum"), -4L)
  expect_identical(comIDs(obj, "_newenum"), -4L)
  for (kind in list("method", "get", c("method", "get"))) {
    raw <- comInvoke(obj, -4L, kind, raw = TRUE)$value
    expect_identical(variantInfo(raw)$typeName, "VT_UNKNOWN", label = kind)
  }
  expect_identical(comItems(obj), list(1, 2))
  current <- list("changed")
  expect_identical(comItems(obj), list("changed"))
  refusals <- list(
    list(call = quote(comInvoke(obj, -4L, "put", list(1), named = -3L)),
         name = "DISP_E_MEMBERNOTFOUND"),
    list(call = quote(comInvoke(obj, -4L, "method", list(1))), name = "DISP_E_BADPARAMCOUNT")
  )
  for (case in refusals)
    expect_identical(comErrorOf(eval(case$call))$name, case$name, label = deparse(case$call))
  # enumerate() failing is the server's error, as any method's.
  failing <- comObject(enumerate = function() stop("no items today"))
  e <- comErrorOf(comItems(failing))
  expect_identical(e[c("code", "description")],
                   list(code = hresult("E_FAIL"), description = "no items today"))
  comRelease(failing)
  comRelease(obj)
})

test_that("enumerate sees the properties, as methods do", {
  folder <- comObject(methods = list(add = function(f) files <<- c(files, f)),
                      properties = list(files = character()),
                      enumerate = function() files)
  expect_identical(comItems(folder), list())
  comCall(folder, "add", "a.txt")
  comSet(folder, "files", .value = c(comGet(folder, "files"), "b.txt"))
  expect_identical(comItems(folder), list("a.txt", "b.txt"))
  comRelease(folder)
})

test_that("an object that does not enumerate is refused clearly", {
  plain <- comObject(methods = list(f = function() 1))
  expect_identical(comErrorOf(comItems(plain))$name, "DISP_E_MEMBERNOTFOUND")
  expect_equal(idsStatus(plain, "_NewEnum")$status, hresult("DISP_E_UNKNOWNNAME"))
  dispatch <- comQueryInterface(plain, IID_IDispatch)
  notAnEnumerator <- definitionServer(function(id, ...) if (id == -4L) dispatch else 42,
                                      function(names) 1L)
  expect_identical(comErrorOf(comItems(notAnEnumerator))$name, "E_NOINTERFACE")
  number <- definitionServer(function(...) 42, function(names) 1L)
  expect_error(comItems(number), "not an interface")
  expect_error(comObject(enumerate = list(1)), "`enumerate` must be a function", fixed = TRUE)
  comRelease(number)
  comRelease(notAnEnumerator)
  rm(dispatch)
  gc()
  expect_equal(countOf(plain), 1)
  comRelease(plain)
})

test_that("a collection counts, gives items from 1 (by name too) and is the default", {
  obj <- collection(list(apple = 3, pear = "five", 7))
  expect_equal(comGet(obj, "Count"), 3)
  expect_identical(comErrorOf(comSet(obj, "count", .value = 1))$name, "DISP_E_MEMBERNOTFOUND")
  cases <- list(list(i = 1, value = 3), list(i = 3L, value = 7), list(i = "PEAR", value = "five"))
  for (case in cases) {
    expect_identical(comCall(obj, "Item", case$i), case$value, label = case$i)
    expect_identical(comInvoke(obj, 0L, c("method", "get"), list(case$i)), case$value,
                     label = case$i)
  }
  for (bad in list(0, 4, "plum", NA, c(1, 2), 1.5, 3.0001)) {
    e <- comErrorOf(comCall(obj, "Item", bad))
    expect_identical(e$code, 9L, label = deparse(bad))
    expect_match(conditionMessage(e), "Subscript out of range", label = deparse(bad))
  }
  comRelease(obj)
  vector <- collection(c(x = 1.5, y = 2.5))
  expect_identical(comItems(vector), list(1.5, 2.5))
  comRelease(vector)
})

test_that("createCOMObject makes a collection of a list without names", {
  cases <- list(list(value = list(1, "b"), items = list(1, "b")),
                list(value = setNames(list(1, 2), c("", "")), items = list(1, 2)),
                list(value = list(), items = list()))
  for (case in cases) {
    obj <- createCOMObject(case$value)
    expect_equal(comGet(obj, "Count"), length(case$items))
    expect_identical(comItems(obj), case$items)
    comRelease(obj)
  }
  # A named list stays a record.
  rec <- createCOMObject(list(count = 1, item = 2))
  expect_identical(comErrorOf(comItems(rec))$name, "DISP_E_MEMBERNOTFOUND")
  comRelease(rec)
})
