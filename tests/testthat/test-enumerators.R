# The enumerators a server hands out (IEnumVARIANT for DISPID_NEWENUM,
# IEnumConnections and IEnumConnectionPoints for its events) answer each
# client mistake alike, and a refused call moves none of them.

test_that("every enumerator answers the same client mistakes the same way", {
  mistakes <- testRoutine("R_testEnumeratorMistakes")
  items <- collection(list(1, "two", 3L))
  job <- comObject(methods = list(), events = list(Done = character()))
  connections <- list(comConnect(job, list(Done = function() NULL)), comConnect(job, list(Done = function() NULL)))
  enumerators <- list(
    variant = list(source = comInvoke(items, -4L, "method", raw = TRUE)$value, items = 3),
    connections = list(source = job, items = 2),
    points = list(source = job, items = 1)
  )
  answers <- list(
    nextTwoUncounted = hresult("E_INVALIDARG"), nextIntoNothing = hresult("E_INVALIDARG"),
    nextIntoNothing.fetched = 0, nextNoneUncounted = 0, cloneIntoNothing = hresult("E_POINTER"),
    queryIntoNothing = hresult("E_POINTER"), itemsUntouched = 1, nextOneUncounted = 0,
    skipPastEnd = 1, nextAtEnd = 1, nextAtEnd.fetched = 0
  )
  for (kind in names(enumerators)) {
    seen <- .Call(mistakes, enumerators[[kind]]$source, kind)
    for (name in names(answers))
      expect_identical(seen[[name]], as.numeric(answers[[name]]), label = paste(kind, name))
    expect_identical(seen$itemsAfterMistakes, enumerators[[kind]]$items, label = paste(kind, "items walked"))
  }
  for (connection in connections) comDisconnect(connection)
  comRelease(items)
  comRelease(job)
})
