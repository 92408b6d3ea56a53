# A call by name keeps the member's identifier on the object, so later
# calls skip the lookup: what it keeps must never send a call to another
# member than the name's.

test_that("calls by name reach each name's own member, whichever was called before", {
  servers <- list(
    comObject = comObject(methods = list(add = function(a, b) a + b, mul = function(a, b) a * b)),
    environment = environmentServer(list(add = function(a, b) a + b, mul = function(a, b) a * b)))
  for (kind in names(servers)) {
    obj <- servers[[kind]]
    ref <- comQueryInterface(obj, IID_IDispatch)
    calls <- list(list(obj, "add", 5), list(obj, "mul", 6), list(ref, "mul", 6),
                  list(ref, "add", 5), list(obj, "add", 5), list(obj, "mul", 6))
    for (call in calls)
      expect_identical(comCall(call[[1]], call[[2]], 3, 2), call[[3]], label = paste(kind, call[[2]]))
    comRelease(ref)
    comRelease(obj)
  }
})

test_that("a new definition drops the identifiers kept for the server", {
  obj <- comObject(methods = list(first = function() "old first", second = function() "old second"))
  ref <- comQueryInterface(obj, IID_IDispatch)
  expect_identical(comCall(obj, "second"), "old second")
  expect_identical(comCall(ref, "second"), "old second")
  # The same names, at other positions.
  swapped <- comObject(methods = list(second = function() "new second", first = function() "new first"))
  setServerDefinition(obj, serverDefinition(swapped))
  expect_identical(comCall(obj, "second"), "new second")
  expect_identical(comCall(ref, "second"), "new second")
  expect_identical(comCall(obj, "first"), "new first")
  for (x in list(ref, obj, swapped)) comRelease(x)
})

test_that("a definition-list server's lookup answers every call, renamed members included", {
  lookups <- 0L
  ids <- c(add = 1L)
  obj <- definitionServer(
    invoke = function(id, flags, args, named) id,
    lookup = function(names) {
      lookups <<- lookups + 1L
      if (names[1] %in% names(ids)) ids[[names[1]]] else -1L
    })
  expect_identical(comCall(obj, "add"), 1L)
  ids <- c(add = 2L)
  expect_identical(comCall(obj, "add"), 2L)
  ids <- c(plus = 2L)
  expect_error(comCall(obj, "add"), class = "COMError")
  expect_identical(comCall(obj, "plus"), 2L)
  expect_identical(lookups, 4L)
  comRelease(obj)
})
