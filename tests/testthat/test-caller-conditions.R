# Conditions that server code raises while the package's own client calls it
# reach the caller's handlers; no jump crosses the COM call itself.

makeNoisy <- function() {
  done <- character()
  server <- comObject(methods = list(
    warn = function(x) {
      warning("careful")
      done <<- c(done, "warn")
      x + 1
    },
    note = function() {
      message("hello")
      3
    },
    skip = function() {
      invokeRestart("skipIt", "skipped")
      done <<- c(done, "skip")
    },
    boom = function() stop("boom here")))
  list(server = server, done = function() done)
}

test_that("the caller's handlers see a server's warnings and messages", {
  noisy <- makeNoisy()
  s <- noisy$server
  relay <- comObject(methods = list(warnVia = function(x) comCall(s, "warn", x)))
  seen <- character()
  keep <- function(w) {
    seen <<- c(seen, conditionMessage(w))
    invokeRestart("muffleWarning")
  }
  cases <- list(
    list(call = function() withCallingHandlers(comCall(s, "warn", 1), warning = keep),
         value = 2, seen = "careful"),
    list(call = function() suppressWarnings(comCall(s, "warn", 1)), value = 2, seen = character()),
    list(call = function() suppressMessages(comCall(s, "note")), value = 3, seen = character()),
    list(call = function() withCallingHandlers(comCall(relay, "warnVia", 5), warning = keep),
         value = 6, seen = "careful"),
    list(call = function() tryCatch(comCall(s, "warn", 1),
                                    warning = function(w) paste("took", conditionMessage(w))),
         value = "took careful", seen = character()),
    list(call = function() withRestarts(comCall(s, "skip"), skipIt = function(x) x),
         value = "skipped", seen = character()))
  for (case in cases) {
    seen <- character()
    expect_no_warning(value <- case$call())
    expect_identical(value, case$value)
    expect_identical(seen, case$seen)
  }
  # Calling handlers let the method finish; a jump to the caller ends it
  # where it was, as for an R function called directly.
  expect_identical(noisy$done(), rep("warn", 3))
  expect_equal(countOf(s), 1)
  expect_equal(countOf(relay), 1)
  comRelease(relay)
  comRelease(s)
})

test_that("a server's error is a COMError for the caller and prints nothing", {
  s <- makeNoisy()$server
  printed <- capture.output(type = "message", {
    err <- comErrorOf(comCall(s, "boom"))
  })
  expect_s3_class(err, "COMError")
  expect_identical(err$description, "boom here")
  expect_identical(printed, character())
  # Calling error handlers of the caller are not run for the server's error:
  # it never leaves the server.
  ran <- FALSE
  err <- comErrorOf(withCallingHandlers(comCall(s, "boom"), error = function(e) {
    if (!inherits(e, "COMError")) ran <<- TRUE
  }))
  expect_false(ran)
  expect_s3_class(err, "COMError")
  comRelease(s)
})

test_that("a warning made an error by options(warn = 2) fails the call", {
  s <- makeNoisy()$server
  old <- options(warn = 2)
  err <- comErrorOf(comCall(s, "warn", 1))
  options(old)
  expect_match(err$description, "careful")
  comRelease(s)
})

test_that("errors through nested calls, caught at each depth, leave later calls whole", {
  noisy <- makeNoisy()
  s <- noisy$server
  # Each level calls the one below and catches its failure; the innermost
  # fails, and a jump passes through every level's native frames.
  relay <- comObject(methods = list(
    catching = function() tryCatch(comCall(s, "boom"), error = function(e) "inner caught"),
    failing = function() comCall(s, "boom"),
    rethrowing = function() tryCatch(comCall(relay, "failing"), error = function(e) stop("again: ", conditionMessage(e)))))
  top <- comObject(methods = list(viaRelay = function(name) comCall(relay, name)))
  for (round in 1:3) {
    expect_identical(comCall(top, "viaRelay", "catching"), "inner caught")
    expect_error(comCall(top, "viaRelay", "rethrowing"), "again: .*boom here", class = "COMError")
    expect_identical(tryCatch(comCall(top, "viaRelay", "skipped"), error = function(e) "unknown member"),
                     "unknown member")
    expect_identical(suppressWarnings(comCall(s, "warn", 1)), 2, label = paste("round", round))
  }
  for (server in list(top, relay, s)) comRelease(server)
})

test_that("a failed call's condition is not kept once the caller has caught it", {
  gone <- FALSE
  server <- comObject(methods = list(fail = function() {
    held <- new.env()
    reg.finalizer(held, function(e) gone <<- TRUE)
    stop(errorCondition("failing", held = held))
  }))
  expect_null(tryCatch(comCall(server, "fail"), error = function(e) NULL))
  # Another jump at the top, so that R's own record of the last one moves on.
  try(stop("elsewhere"), silent = TRUE)
  gc(full = TRUE)
  expect_true(gone)
  comRelease(server)
})
