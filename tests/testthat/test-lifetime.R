# How long a server object lives: R's handle and every client own counts,
# the last release of either side destroys it once, and nothing reaches
# freed memory, whatever R code does from inside a call or a destroy hook.

CO_E_OBJNOTCONNECTED <- hresult("CO_E_OBJNOTCONNECTED")

test_that("a destroy hook can call its own server, and runs once", {
  saved <- FALSE
  destroyed <- 0
  h <- comObject(methods = list(save = function() saved <<- TRUE),
                 destroy = function() {
                   destroyed <<- destroyed + 1
                   if (!saved) comCall(h, "save")
                 })
  expect_equal(comRelease(h), 0)
  expect_true(saved)
  expect_equal(destroyed, 1)
  expect_error(comCall(h, "save"), "`.obj` was released", class = "QuillServer_error_released")
})

test_that("a reference a destroy hook keeps reaches a destroyed object that refuses every call", {
  keep <- NULL
  destroyed <- 0
  h <- comObject(methods = list(ping = function() "pong"),
                 properties = list(size = 1),
                 destroy = function() {
                   destroyed <<- destroyed + 1
                   keep <<- comQueryInterface(h, IID_IDispatch)
                 })
  comRelease(h)
  expect_equal(destroyed, 1)
  expect_s4_class(keep, "COMIDispatch")
  calls <- list(
    list(call = function() comCall(keep, "ping"), objArg = ".obj"),
    list(call = function() comGet(keep, "size"), objArg = ".obj"),
    list(call = function() comIDs(keep, "ping"), objArg = "obj")
  )
  for (case in calls) {
    e <- comErrorOf(case$call())
    expect_s3_class(e, "COMError")
    expect_identical(e$name, "CO_E_OBJNOTCONNECTED", label = deparse(body(case$call)))
    expect_match(conditionMessage(e), sprintf("`%s` reaches a server that was destroyed", case$objArg),
                 fixed = TRUE, label = deparse(body(case$call)))
  }
  expect_equal(.Call(QuillServer:::R_comQueryStatus, keep, IID_IDispatch, FALSE),
               CO_E_OBJNOTCONNECTED)
  # Counting still works on it; the last release frees it without a second destroy.
  expect_equal(comAddRef(keep), 2)
  expect_equal(comRelease(keep), 1)
  expect_equal(comRelease(keep), 0)
  expect_equal(destroyed, 1)
})

test_that("a destroyed object passed on stays destroyed for its new holder", {
  keep <- NULL
  h <- comObject(methods = list(ping = function() "pong"),
                 destroy = function() keep <<- comQueryInterface(h, IID_IDispatch))
  comRelease(h)
  owner <- comObject(methods = list(give = function() keep))
  given <- comCall(owner, "give")
  expect_identical(comErrorOf(comCall(given, "ping"))$name, "CO_E_OBJNOTCONNECTED")
  comRelease(owner)
  comRelease(keep)
  expect_equal(comRelease(given), 0)
})

test_that("comRelease gives back the object's own counts only, and disarms its finalizer", {
  destroyed <- 0
  h <- comObject(destroy = function() destroyed <<- destroyed + 1)
  d <- comQueryInterface(h, IID_IDispatch)
  expect_equal(comRelease(d), 1)
  expect_error(comRelease(d), "not a second release", fixed = TRUE)
  expect_equal(comRelease(h), 0)
  expect_equal(destroyed, 1)
  expect_error(comRelease(h), "not a second release", fixed = TRUE)
  # The reference's finalizer has nothing left to give back.
  rm(d)
  gc()
  gc()
  expect_equal(destroyed, 1)
})

test_that("the counts comAddRef adds are R's to give back, one at a time", {
  destroyed <- 0
  h <- comObject(destroy = function() destroyed <<- destroyed + 1)
  expect_equal(comAddRef(h), 2)
  expect_equal(comAddRef(h), 3)
  expect_equal(.Call(QuillServer:::R_ownedCounts, h), 3L)
  expect_equal(comRelease(h), 2)
  expect_equal(comRelease(h), 1)
  expect_equal(destroyed, 0)
  expect_equal(comRelease(h), 0)
  expect_equal(destroyed, 1)
  expect_equal(.Call(QuillServer:::R_ownedCounts, h), 0L)
})

test_that("a handle R collects gives its count back, so the server is destroyed", {
  seen <- new.env()
  seen$destroyed <- 0
  # Made in a frame of its own: the hook does not keep the handle alive.
  serve <- function(seen) comObject(destroy = function() seen$destroyed <- seen$destroyed + 1)
  h <- serve(seen)
  d <- comQueryInterface(h, IID_IDispatch)
  rm(h)
  gc()
  expect_equal(seen$destroyed, 0)
  rm(d)
  gc()
  expect_equal(seen$destroyed, 1)
})

test_that("a server still held at R's exit is destroyed then", {
  output <- inFreshProcess(c(
    "h <- comObject(destroy = function() cat('destroyed\\n'))",
    "cat('exiting\\n')"
  ), stdout = TRUE)
  expect_equal(output, c("exiting", "destroyed"))
})

test_that("a method that releases its own handle finishes on a live object", {
  destroyed <- 0
  h <- comObject(methods = list(
    quit = function() {
      comRelease(h)
      comRelease(h)
      stop("never reached")
    },
    close = function() {
      comRelease(h)
      destroyed
    }),
    destroy = function() destroyed <<- destroyed + 1)
  # The second release is refused; the method's error reaches the client,
  # and the call's own count keeps the object whole until it returns.
  e <- comErrorOf(comCall(h, "quit"))
  expect_identical(e$status, hresult("DISP_E_EXCEPTION"))
  expect_match(e$description, "not a second release", fixed = TRUE)
  expect_equal(destroyed, 1)

  destroyed <- 0
  h <- comObject(methods = list(close = function() {
    comRelease(h)
    destroyed
  }), destroy = function() destroyed <<- destroyed + 1)
  expect_equal(comCall(h, "close"), 0)
  expect_equal(destroyed, 1)
})

test_that("an argument whose conversion releases the called object cannot free it under the call", {
  events <- character()
  current <- NULL
  # Converting an argument asks for its dim(): this one gives back the
  # handle's only count there, in the middle of the verb.
  releasing <- structure(5, class = "quillReleasing")
  verbs <- list(
    comCall = function(h) comCall(h, "echo", releasing),
    comGet = function(h) comGet(h, "echo", releasing),
    comSet = function(h) comSet(h, "cell", .value = releasing),
    comInvoke = function(h) comInvoke(h, comIDs(h, "echo"), "method", list(releasing)))
  withGlobal("dim.quillReleasing", function(x) {
    if (!is.null(current)) {
      comRelease(current)
      current <<- NULL
    }
    NULL
  }, for (verb in names(verbs)) {
    events <- character()
    h <- comObject(methods = list(echo = function(x) {
      events <<- c(events, "called")
      x
    }), properties = list(cell = 0), destroy = function() events <<- c(events, "destroyed"))
    current <- h
    answer <- verbs[[verb]](h)
    expect_equal(as.numeric(answer), 5, label = verb)
    # The call went on to its end; the object ended after it, once.
    expect_identical(events, c(if (verb != "comSet") "called", "destroyed"), label = verb)
    expect_error(comCall(h, "echo", 1), "`.obj` was released", class = "QuillServer_error_released",
                 label = verb)
  })
})

test_that("a factory's children live while the client holds them and are destroyed once", {
  destroyed <- integer()
  # Children with methods that see their properties: what those methods
  # keep must not reach the child's own handle.
  factory <- comObject(methods = list(make = function(i) {
    comObject(properties = list(id = i), methods = list(twice = function() 2 * id),
              destroy = function() destroyed <<- c(destroyed, i))
  }))
  children <- lapply(1:100, function(i) comCall(factory, "make", i))
  # R's handles were dropped when each call ended; the client's references
  # keep the children alive.
  gc()
  expect_length(destroyed, 0)
  expect_equal(vapply(children[c(1, 50, 100)], comGet, 0, "id"), c(1, 50, 100))
  expect_equal(comCall(children[[50]], "twice"), 100)
  rm(children)
  gc()
  expect_equal(sort(destroyed), 1:100)
  comRelease(factory)
})

test_that("a handle reaches a client as the same object in every position", {
  calls <- 0
  h <- comObject(methods = list(touch = function() calls <<- calls + 1))
  holder <- comObject(
    methods = list(result = function() h,
                   inList = function() list(h, 1),
                   inArray = function() twoDimensionalArray(matrix(list(h, 2, 3, 4), 2)),
                   take = function(x) comCall(x, "touch")),
    properties = list(child = h))
  received <- list(
    result = comCall(holder, "result"),
    property = comGet(holder, "child"),
    listElement = comCall(holder, "inList")[[1]],
    arrayElement = comCall(holder, "inArray")[[1]][[1]]
  )
  for (name in names(received)) {
    expect_s4_class(received[[name]], "COMIDispatch")
    comCall(received[[name]], "touch")
  }
  expect_equal(calls, length(received))
  # A handle the R client passes as an argument arrives as the object too.
  comCall(holder, "take", h)
  expect_equal(calls, length(received) + 1)
  # Every count a client got was given back.
  rm(received)
  gc()
  comRelease(holder)
  gc()
  expect_equal(countOf(h), 1)
  comRelease(h)
})

test_that("references travel as the interface kind they hold", {
  h <- comObject()
  cases <- list(
    list(value = comQueryInterface(h, IID_IDispatch), type = "VT_DISPATCH"),
    list(value = comQueryInterface(h, IID_IUnknown), type = "VT_UNKNOWN"),
    list(value = h, type = "VT_DISPATCH")
  )
  for (case in cases) {
    v <- rToVariant(case$value)
    expect_identical(variantInfo(v)$typeName, case$type)
    expect_equal(countOf(h), 4)
    rm(v)
    gc()
    expect_equal(countOf(h), 3)
  }
  rm(cases)
  gc()
  expect_equal(comRelease(h), 0)
})
