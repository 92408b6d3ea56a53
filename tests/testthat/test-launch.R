# Servers started on demand: the launch entry registerServer() writes, and
# the lifetime of an R that COM starts with it.

skip_unless_registry_is_scratch()

test_that("a launch script gives the class R's own command line, which unregistering removes", {
  on.exit(unregisterAll())
  script <- tempfile(fileext = ".R")
  writeLines("comServe()", script)
  on.exit(unlink(script), add = TRUE)
  reg <- registerServer("Budget.Launched", calculatorFactory, launch = script)
  launcher <- paste0("CLSID\\", reg$clsid, "\\LocalServer32")
  command <- QuillServer:::classesKeyValue(launcher)
  expect_identical(command, reg$launch)
  parts <- regmatches(command, regexec('^"([^"]+)" "([^"]+)" /Automation$', command))[[1]]
  expect_length(parts, 3)
  expect_identical(normalizePath(dirname(parts[[2]])), normalizePath(R.home("bin")))
  expect_match(basename(parts[[2]]), "^Rscript(\\.exe)?$")
  expect_true(file.exists(parts[[2]]))
  expect_identical(parts[[3]], normalizePath(script))
  expect_output(print(reg), "launch: .*/Automation")
  expect_identical(comRegistered()[c("progid", "launch")],
                   data.frame(progid = "Budget.Launched", launch = reg$launch))
  unregisterServer("Budget.Launched")
  expect_null(QuillServer:::classesKeyValue(launcher))
  expectNoRegistrations("Budget.Launched")
})

test_that("R's exit keeps the keys that start a server and takes the others", {
  on.exit(unregisterAll())
  script <- tempfile(fileext = ".R")
  writeLines("comServe()", script)
  on.exit(unlink(script), add = TRUE)
  launched <- registerServer("Budget.Launched", calculatorFactory, launch = script)
  registerServer("Budget.Calculator", calculatorFactory)
  QuillServer:::revokeAllServers(atExit = TRUE)
  expect_identical(QuillServer:::registeredServers()$classes, character())
  expect_identical(QuillServer:::classesKeyValue(paste0("CLSID\\", launched$clsid, "\\LocalServer32")),
                   launched$launch)
  expect_null(QuillServer:::classesKeyValue("Budget.Calculator"))
  .Call(QuillServer:::R_deleteClassKeys, "Budget.Launched", launched$clsid)
  expectNoRegistrations(c("Budget.Launched", "Budget.Calculator"))
})

test_that("a launch entry needs a script that exists", {
  expect_error(registerServer("Budget.Launched", calculatorFactory, launch = tempfile()),
               "`launch` must be the path of an existing R script", class = "QuillServer_error_argument")
  expect_error(registerServer("Budget.Launched", calculatorFactory, launch = 1), "`launch` must be",
               class = "QuillServer_error_argument")
  expectNoRegistrations("Budget.Launched")
})

test_that("an R that COM started serves while clients hold objects or locks, and ends after the last", {
  lock <- testRoutine("R_testLockExternal")
  calls <- testRoutine("R_testClassObjectCalls")
  run <- runAsStartedByCom(c(
    sprintf("lock <- QuillServer:::%s; calls <- QuillServer:::%s", "R_testLockExternal", "R_testClassObjectCalls"),
    registerLaunchedLines,
    # The keys that started this R stand (elsewhere than on Windows, in the
    # process that wrote them); it writes none.
    "cat('keys written:', !is.null(QuillServer:::classesKeyValue('Budget.Launched')), '\\n')",
    "first <- comCreate(reg$clsid); second <- comCreate(reg$clsid)",
    # Clients in other processes connect: their stubs lock the objects.
    "invisible(.Call(lock, first, TRUE)); invisible(.Call(lock, second, TRUE))",
    "cat('two held, last gone:', comServe(0.2), '\\n')",
    "invisible(.Call(lock, first, FALSE))",
    "cat('one held, last gone:', comServe(0.2), '\\n')",
    "invisible(.Call(calls, reg$clsid, 1, 0)); invisible(.Call(lock, second, FALSE))",
    "cat('a lock, last gone:', comServe(0.2), '\\n')",
    "invisible(.Call(calls, reg$clsid, 0, 1))",
    "cat('last gone:', comServe(10), '\\n')",
    "cat('still works:', comCall(first, 'add', 1, 2), '\\n')"))
  expect_equal(run$status, 0, info = paste(run$output, collapse = "\n"))
  expect_identical(trimws(run$output), c(
    "keys written: FALSE", "two held, last gone: FALSE", "one held, last gone: FALSE",
    "a lock, last gone: FALSE", "last gone: TRUE", "still works: 3"))
})

test_that("a session the user started serves on after its clients let go", {
  on.exit(unregisterAll())
  lock <- testRoutine("R_testLockExternal")
  registerServer("Budget.Calculator", calculatorFactory)
  obj <- comCreate("Budget.Calculator")
  expect_equal(.Call(lock, obj, TRUE), 0)
  expect_equal(.Call(lock, obj, FALSE), 0)
  expect_false(comServe(0.05))
  expect_equal(comCall(comCreate("Budget.Calculator"), "add", 2, 3), 5)
})

test_that("an R that COM started and no client comes to ends serving after the timeout, and logs it", {
  lock <- "R_testLockExternal"
  run <- runAsStartedByCom(c(
    sprintf("lock <- QuillServer:::%s", lock),
    registerLaunchedLines,
    "options(QuillServer.clientTimeout = 0.3)",
    "start <- Sys.time()",
    "cat('nobody came, last gone:', comServe(30), '\\n')",
    "cat('within seconds:', Sys.time() - start < 10, '\\n')",
    "cat('log:', grep('no client', readLines(logPath()), value = TRUE), '\\n')",
    # A client that came keeps it serving past the timeout.
    "first <- comCreate(reg$clsid); invisible(.Call(lock, first, TRUE))",
    "start <- Sys.time()",
    "cat('a client, last gone:', comServe(0.6), '\\n')",
    "cat('served on:', Sys.time() - start >= 0.6, '\\n')",
    "cat('timeout lines:', length(grep('no client', readLines(logPath()))), '\\n')",
    "options(QuillServer.clientTimeout = 0)",
    "cat(tryCatch(comServe(0), QuillServer_error_option = function(e) 'refused'), '\\n')"))
  expect_equal(run$status, 0, info = paste(run$output, collapse = "\n"))
  expect_identical(trimws(run$output), c(
    "nobody came, last gone: FALSE", "within seconds: TRUE",
    "log: Started by COM, no client came within 0.3 seconds: serving ends",
    "a client, last gone: FALSE", "served on: TRUE", "timeout lines: 1", "refused"))
})

test_that("an interactive comServe() says what it serves and how to stop it", {
  on.exit(unregisterAll())
  old <- options(rlang_interactive = TRUE)
  on.exit(options(old), add = TRUE)
  serving <- function() expect_message(comServe(0), class = "QuillServer_message_serving")
  said <- conditionMessage(serving())
  expect_identical(said, paste("comServe() serves no registered class or published object, only the objects",
                               "clients hold for 0 seconds; press Esc or Ctrl-C to stop"))
  registerServer("Budget.Calculator", calculatorFactory)
  publishObject(comObject(), "Budget.Sheet")
  expect_identical(conditionMessage(serving()), paste(
    "comServe() serves the classes Budget.Calculator and the published objects Budget.Sheet for 0 seconds;",
    "press Esc or Ctrl-C to stop"))
  options(rlang_interactive = FALSE)
  expect_no_message(comServe(0))
})

test_that("no registration outlives this file", {
  expectNoRegistrations(c("Budget.Launched", "Budget.Calculator"))
})
