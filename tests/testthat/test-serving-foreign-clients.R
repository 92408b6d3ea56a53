# R code answering a foreign client: its warnings go to the diagnostic log
# (R keeps none of them for later, and the call goes on), and its errors
# end the call and nothing else.

warningServers <- function() {
  list(
    environment = environmentServer(list(warn = function(a, b) {
      warning("careful")
      a + b
    })),
    comObject = comObject(methods = list(warn = function(a, b) {
      as.integer("seven")
      a + b
    })))
}

# One call of a native client, Invoke(warn, 1L, 2L), made from C outside
# any R code of ours (`serving` FALSE) or as comServe() serves it: the
# benchmark's loop, run once. It fails with an R error when Invoke fails.
nativeClientCall <- function(server, serving = FALSE) {
  .Call(testRoutine("R_benchInvoke"), server, comIDs(server, "warn"), quote(1L), 1L, serving)
  invisible()
}
callFromOutside <- function(server) {
  tryCatch({
    nativeClientCall(server)
    "answered"
  }, error = function(e) conditionMessage(e))
}

test_that("a foreign client's call logs the server's warnings and answers", {
  servers <- warningServers()
  expected <- c(environment = "^Warning: careful$",
                comObject = "^Warning: NAs introduced by coercion$")
  for (kind in names(servers)) {
    expect_no_warning(log <- logLinesOf(status <- callFromOutside(servers[[kind]])))
    expect_identical(status, "answered", info = kind)
    expect_length(grep(expected[[kind]], log), 1)
  }
  lapply(servers, comRelease)
})

test_that("a foreign call made by server code answering one logs each call's warnings", {
  inner <- warningServers()
  failing <- environmentServer(list(warn = function(a, b) stop("inner trouble")))
  outer <- environmentServer(list(warn = function(a, b) {
    nativeClientCall(inner$environment)
    # A nested call that failed leaves this call's own handling as it was.
    tryCatch(nativeClientCall(failing), error = function(e) NULL)
    warning("after the inner calls")
    a + b
  }))
  expect_no_warning(log <- logLinesOf(status <- callFromOutside(outer)))
  expect_identical(status, "answered")
  expect_length(grep("^Warning: careful$", log), 1)
  expect_length(grep("^Warning: after the inner calls$", log), 1)
  lapply(c(inner, failing, outer), comRelease)
})

test_that("options(warn) still rules a foreign client's warnings", {
  s <- warningServers()$environment
  cases <- list(list(warn = -1, status = "answered", logged = 0L),
                list(warn = 2, status = "Invoke failed with 0x80004005", logged = 0L))
  for (case in cases) {
    old <- options(warn = case$warn)
    log <- logLinesOf(status <- callFromOutside(s))
    options(old)
    expect_identical(status, case$status, info = case$warn)
    expect_length(grep("^Warning: careful$", log), case$logged)
  }
  comRelease(s)
})

test_that("calls served as comServe() serves them log warnings and see its caller's handlers", {
  s <- comObject(methods = list(warn = function(a, b) {
    warning("careful")
    message("adding")
    a + b
  }))
  serve <- function() QuillServer:::servingForeignClients(nativeClientCall(s, serving = TRUE))
  heard <- character()
  expect_no_warning(log <- logLinesOf(withCallingHandlers(serve(), message = function(m) {
    heard <<- c(heard, conditionMessage(m))
    invokeRestart("muffleMessage")
  })))
  expect_identical(heard, "adding\n")
  expect_length(grep("^Warning.*: careful$", log), 1)
  comRelease(s)
})

test_that("an error ends the call served, and only that call", {
  s <- comObject(methods = list(warn = function(a, b) stop("server trouble"),
                                note = function(a, b) {
                                  message("hello")
                                  a + b
                                }))
  seen <- character()
  printed <- capture.output(type = "message", {
    err <- tryCatch(withCallingHandlers(
      QuillServer:::servingForeignClients(nativeClientCall(s, serving = TRUE)),
      error = function(e) seen <<- c(seen, conditionMessage(e))),
      error = function(e) conditionMessage(e))
  })
  # The caller hears of the failed Invoke, never of the server's own error.
  expect_identical(err, "Invoke failed with 0x80004005")
  expect_identical(seen, err)
  expect_identical(printed, character())
  # An error outside any call served is the caller's, as without the wrapper.
  expect_identical(tryCatch(QuillServer:::servingForeignClients(stop("outside")),
                            error = function(e) conditionMessage(e)), "outside")
  # A jump of the served code to an exiting handler of the caller ends the
  # call, and goes on once the serving step has returned.
  took <- tryCatch(QuillServer:::servingForeignClients(
    .Call(testRoutine("R_benchInvoke"), s, comIDs(s, "note"), quote(1L), 1L, TRUE)),
    message = function(m) paste("took", conditionMessage(m)))
  expect_identical(took, "took hello\n")
  expect_equal(countOf(s), 1)
  comRelease(s)
})
