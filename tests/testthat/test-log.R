# The diagnostic log: where it goes, what it holds and when, and that
# nothing another process does to its files kills, stops or misuses it.

freshFolder <- function() {
  folder <- tempfile("log")
  dir.create(folder)
  folder
}

logEnv <- function(folder, trace = TRUE) {
  c(paste0("QUILL_LOG_DIR=", folder), paste0("QUILL_TRACE=", if (trace) "1" else ""))
}

# Runs a fresh R process that makes the library write two step lines, with
# the log in `folder`.
traceInFreshProcess <- function(folder, env = character()) {
  status <- inFreshProcess(c("obj <- definitionServer(function(...) NULL, function(n) -1L)",
                             "invisible(comQueryInterface(obj, IID_IDispatch))"),
                           env = c(logEnv(folder), env), stdout = FALSE, stderr = FALSE)
  expect_equal(status, 0)
}

expectedLines <- c(paste("[RCOMObject::QueryInterface]", IID_IDispatch),
                   "[end RCOMObject::QueryInterface]")

hasZeroBytes <- function(path) any(readBin(path, "raw", file.size(path)) == as.raw(0))
journalsIn <- function(folder) list.files(folder, pattern = "\\.journal$")
modeOf <- function(path) format(file.info(path)$mode)
asRoot <- function() Sys.info()[["effective_user"]] == "root"
linesOrNone <- function(path) if (file.exists(path)) readLines(path, warn = FALSE) else character()
isFifo <- function(path) system2("test", c("-p", shQuote(path))) == 0

# Script lines that make an environment server and look up `count` names
# "<who>_<i>" with it: three trace lines each, the last a failure line.
lookupLines <- function(who, count) {
  c("obj <- environmentServer(list(f = function() 1))",
    sprintf("for (i in seq_len(%d)) .Call(QuillServer:::R_comIDsStatus, obj, paste0('%s_', i), -99L)",
            count, who))
}

failureLines <- function(who, count) sprintf("Couldn't find method %s_%d", who, seq_len(count))

# The numbers i of the failed lookups of "<who>_<i>" among `lines`.
lookupNumbers <- function(lines, who) {
  found <- regmatches(lines, regexpr(sprintf("^Couldn't find method %s_[0-9]+$", who), lines))
  as.integer(sub(".*_", "", found))
}

test_that("trace lines go to Quill.err in the log's folder, appended by each run, and nothing else stays", {
  folder <- freshFolder()
  traceInFreshProcess(folder)
  traceInFreshProcess(folder)
  expect_equal(logLines(file.path(folder, "Quill.err")), rep(expectedLines, 2))
  expect_identical(list.files(folder, all.files = TRUE, no.. = TRUE), "Quill.err")
  expect_equal(modeOf(file.path(folder, "Quill.err")), "600")
})

test_that("the log goes to the user's state folder unless the variable or the option moves it", {
  home <- freshFolder()
  state <- freshFolder()
  moved <- freshFolder()
  other <- freshFolder()
  profile <- tempfile(fileext = ".R")
  writeLines(sprintf("options(QuillServer.logDir = '%s')", file.path(moved, "logs")), profile)
  cases <- list(
    list(what = "the home's state folder", env = c(paste0("HOME=", home), "XDG_STATE_HOME=", "QUILL_LOG_DIR="),
         made = file.path(home, ".local", "state", "QuillServer")),
    list(what = "XDG_STATE_HOME", env = c(paste0("XDG_STATE_HOME=", state), "QUILL_LOG_DIR="),
         made = file.path(state, "QuillServer")),
    list(what = "QUILL_LOG_DIR", env = paste0("QUILL_LOG_DIR=", file.path(other, "a", "b")),
         made = file.path(other, "a", "b")),
    list(what = "the option over the variable",
         env = c(paste0("QUILL_LOG_DIR=", other), paste0("R_PROFILE_USER=", profile)),
         made = file.path(moved, "logs")))
  for (case in cases) {
    out <- inFreshProcess(c("obj <- definitionServer(function(...) NULL, function(n) -1L)",
                            "invisible(comQueryInterface(obj, IID_IDispatch))",
                            "cat(logPath())"),
                          env = c("QUILL_TRACE=1", case$env), stdout = TRUE, stderr = FALSE)
    log <- file.path(case$made, "Quill.err")
    expect_identical(out, log, info = case$what)
    expect_equal(logLines(log), expectedLines, info = case$what)
    expect_equal(modeOf(case$made), "700", info = case$what)
  }
  expect_equal(modeOf(file.path(home, ".local")), "700")
  expect_equal(modeOf(file.path(other, "a")), "700")
})

test_that("step lines are off unless switched on; failure lines are always written", {
  profile <- tempfile(fileext = ".R")
  writeLines("options(QuillServer.trace = TRUE)", profile)
  script <- c(lookupLines("x", 1), "invisible(comQueryInterface(obj, IID_IDispatch))")
  steps <- c("[RCOMEnvironment]", "[end RCOMEnvironment]")
  cases <- list(list(what = "by default", env = "QUILL_TRACE=", steps = FALSE),
                list(what = "QUILL_TRACE=0", env = "QUILL_TRACE=0", steps = FALSE),
                list(what = "QUILL_TRACE=1", env = "QUILL_TRACE=1", steps = TRUE),
                list(what = "QUILL_TRACE=true", env = "QUILL_TRACE=true", steps = TRUE),
                list(what = "the option", env = c("QUILL_TRACE=", paste0("R_PROFILE_USER=", profile)),
                     steps = TRUE))
  for (case in cases) {
    folder <- freshFolder()
    status <- inFreshProcess(script, env = c(paste0("QUILL_LOG_DIR=", folder), case$env))
    expect_equal(status, 0)
    lines <- logLines(file.path(folder, "Quill.err"))
    expect_true("Couldn't find method x_1" %in% lines, info = case$what)
    expect_identical(all(c(steps, expectedLines) %in% lines), case$steps, info = case$what)
    if (!case$steps) expect_identical(lines, "Couldn't find method x_1", info = case$what)
  }
})

test_that("with tracing off only the failure lines are written", {
  env <- environmentServer(list(f = function() 1))
  def <- definitionServer(function(...) stop("no"), function(n) 1L)
  registerServer("Budget.Failing", function() stop("no budget"))
  on.exit(unregisterServer("Budget.Failing"))
  # step: a line that tracing adds, when the call traces a step.
  cases <- list(
    list(code = quote(idsStatus(env, "nope")), failure = "Couldn't find method nope",
         step = "Looking for method 'nope'"),
    list(code = quote(idsStatus(env, "f")), failure = character(), step = "Method id for f = 1"),
    list(code = quote(invokeStatus(def, 1L, 1L)),
         failure = c("<RCOMSObject::Invoke> failed", "Call of DISPID 1 on definition-list server failed: no"),
         step = "About to call RCOMSObject::Invoke"),
    # Creation traces no step of its own: only its failure line is checked.
    list(code = quote(try(comCreate("Budget.Failing"), silent = TRUE)),
         failure = "Creating Budget.Failing failed: no budget", step = character()))
  failures <- unlist(lapply(cases, `[[`, "failure"))
  old <- traceLog(FALSE)
  on.exit(traceLog(old), add = TRUE)
  for (case in cases) expect_identical(logLinesOf(eval(case$code)), case$failure)
  traceLog(TRUE)
  for (case in cases) {
    lines <- logLinesOf(eval(case$code))
    info <- deparse(case$code)
    if (length(case$step) > 0) expect_true(all(case$step %in% lines), info = info)
    # Each call's own failure lines and no other's; a call that succeeds, none.
    expect_identical(intersect(lines, failures), case$failure, info = info)
  }
  comRelease(env)
  comRelease(def)
})

test_that("a call that fails in R logs its server, member, DISPID and the error's message", {
  budget <- comObject(methods = list(Divide = function(a, b) stop("division by zero")),
                      properties = list(Total = 1), name = "Budget.Calculator")
  anonymous <- comObject(methods = list(f = function() stop("first\nsecond")), default = "f")
  dynamic <- comObject(dynamic = function(name, kind, args) stop("no ", name))
  env <- environmentServer(list(ok = function() 1, Boom = function(x) stop("env boom")))
  functions <- functionServer("stop")
  def <- definitionServer(function(...) stop("lookup broke"), function(n) 7L)
  on.exit(for (server in list(budget, anonymous, dynamic, env, functions, def)) comRelease(server))
  comObjectFailed <- "<RCOMSObject::Invoke> failed"
  cases <- list(
    list(code = quote(comCall(budget, "divide", 1, 0)), lines = c(comObjectFailed,
         'Call of Divide (DISPID 1) on comObject() server "Budget.Calculator" failed: division by zero')),
    # The default member's DISPID is DISPID_VALUE.
    list(code = quote(comCall(anonymous, "F")), lines = c(comObjectFailed,
         "Call of f (DISPID 0) on comObject() server failed: first second")),
    list(code = quote(comCall(dynamic, "Anything")), lines = c(comObjectFailed,
         "Call of Anything (DISPID 268435456) on comObject() server failed: no Anything")),
    list(code = quote(comCall(env, "Boom", 1)),
         lines = "Call of Boom (DISPID 2) on environment server failed: env boom"),
    list(code = quote(comCall(functions, "stop", "by name")),
         lines = "Call of stop (DISPID 1) on function-list server failed: by name"),
    list(code = quote(comCall(def, "anything")),
         lines = c(comObjectFailed, "Call of DISPID 7 on definition-list server failed: lookup broke")),
    # A call that succeeds, or fails before R runs, logs no such line.
    list(code = quote(comCall(env, "ok")), lines = character()),
    list(code = quote(invokeStatus(budget, 99L, 1L)), lines = character()))
  for (case in cases) {
    lines <- logLinesOf(try(eval(case$code), silent = TRUE))
    expect_identical(grep("failed", lines, value = TRUE), case$lines, info = deparse(case$code))
  }
})

test_that("a process's first line in a log names it, the time and the versions", {
  folder <- freshFolder()
  out <- inFreshProcess(c("cat(Sys.getpid(), '\n')",
                          "obj <- definitionServer(function(...) NULL, function(n) -1L)",
                          "invisible(comQueryInterface(obj, IID_IDispatch))"),
                        env = logEnv(folder), stdout = TRUE)
  lines <- readLines(file.path(folder, "Quill.err"))
  expect_identical(lines[-1], expectedLines)
  expect_match(lines[[1]], firstLinePattern)
  parts <- regmatches(lines[[1]], regexec("^Process ([0-9]+) opened the log at (\\S+) \\(R ([0-9.]+), QuillServer ([0-9.]+)\\)$",
                                         lines[[1]]))[[1]]
  expect_identical(parts[[2]], trimws(out))
  opened <- as.POSIXct(parts[[3]], format = "%Y-%m-%dT%H:%M:%SZ", tz = "UTC")
  expect_lt(abs(as.numeric(difftime(Sys.time(), opened, units = "secs"))), 120)
  expect_identical(parts[[4]], as.character(getRversion()))
  expect_identical(parts[[5]], as.character(packageVersion("QuillServer")))
})

test_that("the log follows its setting from the command after it changes, and comes back with it", {
  first <- freshFolder()
  moved <- freshFolder()
  byOption <- freshFolder()
  status <- inFreshProcess(c(
    "obj <- definitionServer(function(...) NULL, function(n) -1L)",
    "trace <- function() invisible(comQueryInterface(obj, IID_IDispatch))",
    "trace()",
    sprintf("Sys.setenv(QUILL_LOG_DIR = '%s')", moved),
    "trace()",
    sprintf("options(QuillServer.logDir = '%s')", byOption),
    "trace()",
    "options(QuillServer.logDir = NULL)",
    sprintf("Sys.setenv(QUILL_LOG_DIR = '%s')", first),
    "trace()"),
    env = logEnv(first))
  expect_equal(status, 0)
  for (folder in list(list(first, 2), list(moved, 1), list(byOption, 1))) {
    lines <- readLines(file.path(folder[[1]], "Quill.err"))
    # Each file the process opened starts with its first line.
    expect_identical(grepl(firstLinePattern, lines), rep(c(TRUE, FALSE, FALSE), folder[[2]]))
    expect_identical(lines[!grepl(firstLinePattern, lines)], rep(expectedLines, folder[[2]]))
  }
})

test_that("the library says once that it made the user's log folder, and not when a setting names one", {
  said <- sprintf(paste("QuillServer made the folder %s for its diagnostic log; the option QuillServer.logDir",
                        "or the environment variable QUILL_LOG_DIR puts the log elsewhere"),
                  file.path("%s", ".local", "state", "QuillServer"))
  # Output and messages of a fresh process with its home folder in `home`.
  run <- function(home, script, env = character()) {
    inFreshProcess(script, env = c(paste0("HOME=", home), "XDG_STATE_HOME=", "QUILL_LOG_DIR=", env),
                   stdout = TRUE, stderr = TRUE)
  }
  # After the command that made it, at R's top level, and never again.
  home <- freshFolder()
  out <- run(home, c(lookupLines("x", 1), lookupLines("y", 3), "cat('done\\n')"))
  expect_identical(out, c(sprintf(said, home), "done"))
  expect_true(file.exists(file.path(home, ".local", "state", "QuillServer", "Quill.err")))
  # The folder is there now: nothing to tell.
  expect_identical(run(home, c(lookupLines("x", 1), "cat('done\\n')")), "done")
  # A message of its class, which handlers see.
  classed <- freshFolder()
  out <- run(classed, c(
    "withCallingHandlers({",
    lookupLines("x", 1),
    "  invisible(QuillServer:::logAfterCommand())",
    "}, QuillServer_message_logFolder = function(m) { cat('told:', conditionMessage(m)); invokeRestart('muffleMessage') })",
    lookupLines("y", 1)))
  expect_identical(out, paste("told:", sprintf(said, classed)))
  configured <- freshFolder()
  fresh <- freshFolder()
  expect_identical(run(fresh, c(lookupLines("x", 1), "cat('done\\n')"), paste0("QUILL_LOG_DIR=", configured)),
                   "done")
  expect_identical(list.files(fresh, all.files = TRUE, no.. = TRUE), character())
})

test_that("a line is in the plain text file while its process goes on", {
  folder <- freshFolder()
  at <- function(name) file.path(folder, name)
  inFreshProcess(c("obj <- definitionServer(function(...) NULL, function(n) -1L)",
                   "invisible(comQueryInterface(obj, IID_IDispatch))",
                   sprintf("file.create('%s')", at("written")),
                   "deadline <- Sys.time() + 60",
                   sprintf("while (!file.exists('%s') && Sys.time() < deadline) Sys.sleep(0.01)", at("stop"))),
                 env = logEnv(folder), wait = FALSE, stdout = FALSE, stderr = FALSE)
  on.exit(file.create(at("stop")))
  log <- at("Quill.err")
  waitFor <- function(done) {
    deadline <- Sys.time() + 20
    while (!done() && Sys.time() < deadline) Sys.sleep(0.005)
    done()
  }
  expect_true(waitFor(function() file.exists(at("written"))))
  # The writer still runs: nothing has closed the log or ended the process.
  expect_true(waitFor(function() identical(logLines(log), expectedLines)))
  expect_false(hasZeroBytes(log))
  journal <- journalsIn(folder)
  expect_length(journal, 1)
  expect_equal(modeOf(at(journal)), "600")
  file.create(at("stop"))
  expect_true(waitFor(function() length(journalsIn(folder)) == 0))
})

test_that("the lines of a killed process are written out by the next one to open the log", {
  folder <- freshFolder()
  path <- file.path(folder, "Quill.err")
  # Its own temporary folder, which it cannot remove, inside this session's.
  status <- inFreshProcess(c("obj <- definitionServer(function(...) NULL, function(n) -1L)",
                             "invisible(comQueryInterface(obj, IID_IDispatch))",
                             "tools::pskill(Sys.getpid(), tools::SIGKILL)",
                             "Sys.sleep(10)"),
                           env = c(logEnv(folder), paste0("TMPDIR=", freshFolder())), stdout = FALSE,
                           stderr = FALSE)
  expect_false(identical(status, 0L))
  expect_length(journalsIn(folder), 1)
  traceInFreshProcess(folder)
  expect_false(hasZeroBytes(path))
  expect_equal(logLines(path), rep(expectedLines, 2))
  expect_identical(list.files(folder, all.files = TRUE, no.. = TRUE), "Quill.err")
})

test_that("a session's log in its temporary folder leaves nothing behind when the session ends", {
  sessions <- freshFolder()
  status <- inFreshProcess(c("Sys.setenv(QUILL_LOG_DIR = tempdir())",
                             "obj <- comObject(methods = list(add = function(a, b) a + b))",
                             "for (i in 1:100) comCall(obj, 'add', 1, 2)"),
                           env = c(paste0("TMPDIR=", sessions), "QUILL_TRACE=1"))
  expect_equal(status, 0)
  expect_identical(list.files(sessions, recursive = TRUE, include.dirs = TRUE), character())
})

test_that("two processes writing at once lose and interleave no line", {
  folder <- freshFolder()
  at <- function(name) file.path(folder, name)
  count <- 3000
  # Each writes batches of lookups for half a second at least, until it has
  # written `count` and has seen the other start, and then one batch more:
  # so each has lines after some of the other's, however the two are
  # scheduled.
  scripts <- Map(function(who, other) c(
    "obj <- environmentServer(list(f = function() 1))",
    sprintf("file.create('%s')", at(paste0("ready", who))),
    sprintf("while (!file.exists('%s')) Sys.sleep(0.001)", at("go")),
    "n <- 0L; sawOther <- FALSE; start <- Sys.time(); deadline <- start + 60",
    "repeat {",
    sprintf("  for (k in 1:50) { n <- n + 1L; .Call(QuillServer:::R_comIDsStatus, obj, paste0('%s_', n), -99L) }",
            who),
    sprintf("  if (n == 50L) file.create('%s')", at(paste0("started", who))),
    "  if (sawOther || Sys.time() > deadline) break",
    sprintf("  sawOther <- n >= %d && Sys.time() > start + 0.5 && file.exists('%s')", count,
            at(paste0("started", other))),
    "}",
    sprintf("writeLines(as.character(n), '%s')", at(paste0("done", who)))),
    c("A", "B"), c("B", "A"))
  for (script in scripts)
    inFreshProcess(script, env = logEnv(folder), wait = FALSE, stdout = FALSE, stderr = FALSE)
  waitForFiles <- function(names) {
    deadline <- Sys.time() + 120
    while (!all(file.exists(at(names))) && Sys.time() < deadline) Sys.sleep(0.01)
  }
  waitForFiles(c("readyA", "readyB"))
  file.create(at("go"))
  waitForFiles(c("doneA", "doneB"))
  deadline <- Sys.time() + 30  # both are past their last line; let them exit
  while (length(journalsIn(folder)) > 0 && Sys.time() < deadline) Sys.sleep(0.01)
  written <- vapply(c("A", "B"), function(who) as.integer(readLines(at(paste0("done", who)))), 0L)
  path <- at("Quill.err")
  lines <- logLines(path)
  lines <- lines[!lines %in% c("[RCOMEnvironment]", "[end RCOMEnvironment]")]
  expect_length(lines, 3 * sum(written))
  wellFormed <- grepl("^\\[RCOMEnvironment::GetIDsOfNames\\] 0x[0-9a-f]+$", lines) |
    grepl("^(Looking for method '[AB]_[0-9]+'|Couldn't find method [AB]_[0-9]+)$", lines)
  expect_true(all(wellFormed))
  for (who in c("A", "B")) expect_identical(lookupNumbers(lines, who), seq_len(written[[who]]))
  # The two really wrote at the same time.
  writers <- substr(sub("^Couldn't find method ", "", lines[grepl("^Couldn't", lines)]), 1, 1)
  expect_gt(sum(writers[-1] != writers[-length(writers)]), 1)
  expect_false(hasZeroBytes(path))
})

test_that("the log rotates at its limit into Quill.err.1, dropping nothing else", {
  ways <- list(environment = list(env = "QUILL_LOG_MAX=4000", code = character()),
               R = list(env = character(), code = "logLimit(4000)"))
  count <- 200  # about 20 kB of lines: several rotations
  for (way in names(ways)) {
    folder <- freshFolder()
    status <- inFreshProcess(c(ways[[way]]$code, lookupLines("r", count)),
                             env = c(logEnv(folder), ways[[way]]$env), stdout = FALSE, stderr = FALSE)
    expect_equal(status, 0)
    rotated <- file.path(folder, "Quill.err.1")
    current <- file.path(folder, "Quill.err")
    expect_true(file.exists(rotated), info = way)
    expect_lte(file.size(rotated), 4000)
    expect_lte(file.size(current), 4000)
    kept <- c(logLines(rotated), logLines(current))
    # Rotated where the next line would have passed the limit.
    expect_gt(file.size(rotated) + nchar(readLines(current)[1]) + 1, 4000)
    # What both files keep is the end of what was written, in order and whole.
    written <- as.vector(rbind("[ids]", sprintf("Looking for method 'r_%d'", seq_len(count)),
                               failureLines("r", count)))
    kept <- sub("^\\[RCOMEnvironment::GetIDsOfNames\\] .*", "[ids]", kept)
    expect_identical(kept, tail(written, length(kept)), info = way)
  }
})

test_that("QUILL_LOG_MAX takes a byte count from 1 to 2^40; anything else means the default, said once", {
  cases <- list(list(value = "4000", limit = 4000), list(value = "1", limit = 1),
                list(value = "1099511627776", limit = 2^40))
  for (bad in c("-1", "-5", "18446744073709551617", "1099511627777", "0", "abc", "1e6", " 4000", "4000 ", "0x100"))
    cases[[length(cases) + 1]] <- list(value = bad, limit = 64 * 2^20)
  for (case in cases) {
    err <- tempfile()
    out <- inFreshProcess(c("invisible(logLimit())", lookupLines("m", 3), "cat(format(logLimit(), scientific = FALSE))"),
                          env = c(logEnv(freshFolder(), trace = FALSE), paste0("QUILL_LOG_MAX='", case$value, "'")),
                          stdout = TRUE, stderr = err)
    expect_equal(as.numeric(out), case$limit, info = case$value)
    said <- grep("QUILL_LOG_MAX", readLines(err), value = TRUE, fixed = TRUE)
    if (case$limit == 64 * 2^20) {
      expect_identical(said, sprintf(paste("QUILL_LOG_MAX=%s is not a number of bytes from 1 to 1099511627776:",
                                           "the log rotates at 67108864 bytes"), case$value), info = case$value)
    } else {
      expect_length(said, 0)
    }
  }
})

test_that("a log that cannot be opened is reported once and not tried at every line", {
  blocked <- freshFolder()
  dir.create(file.path(blocked, "Quill.err"))
  dir.create(file.path(blocked, "Quill_server.err"))
  moved <- freshFolder()
  err <- tempfile()
  out <- tempfile()
  status <- inFreshProcess(c(
    "obj <- definitionServer(function(...) NULL, function(n) -1L)",
    "trace <- function() invisible(comQueryInterface(obj, IID_IDispatch))",
    "for (i in 1:50) trace()",
    # Openable again at the same place: not retried line by line.
    sprintf("unlink(file.path('%s', c('Quill.err', 'Quill_server.err')), recursive = TRUE)", blocked),
    "for (i in 1:5) trace()",
    # A new place is tried at once.
    sprintf("Sys.setenv(QUILL_LOG_DIR = '%s')", moved),
    "trace()",
    "cat(logPath())"),
    env = logEnv(blocked), stdout = out, stderr = err)
  expect_equal(status, 0)
  complaints <- grep("diagnostic log", readLines(err), value = TRUE)
  expect_identical(complaints, sprintf(
    "Cannot open the diagnostic log %s/Quill.err: it is not a regular file; trace lines are dropped", blocked))
  expect_length(list.files(blocked), 0)
  expect_identical(readLines(out, warn = FALSE), file.path(moved, "Quill.err"))
  expect_equal(logLines(file.path(moved, "Quill.err")), expectedLines)
})

test_that("logPath() names the file this process writes, every line written so far in it", {
  obj <- definitionServer(function(...) NULL, function(n) -1L)
  before <- file.size(logPath())
  invisible(comQueryInterface(obj, IID_IDispatch))
  expect_identical(logLinesFrom(logPath(), before), expectedLines)
  expect_identical(normalizePath(dirname(logPath())), normalizePath(Sys.getenv("QUILL_LOG_DIR")))
})

test_that("the log's settings refuse what is not a setting", {
  expect_error(traceLog(NA), "`on` must be TRUE or FALSE", class = "QuillServer_error_argument")
  expect_error(traceLog("no"), "`on` must be TRUE or FALSE", class = "QuillServer_error_argument")
  for (bad in list(0, -5, NA_real_, "1000", c(10, 20), 2^40 + 1))
    expect_error(logLimit(bad), "`bytes` must be a number of bytes from 1 to 2\\^40",
                 class = "QuillServer_error_argument")
  before <- logLimit()
  expect_equal(logLimit(2^30), before)
  expect_equal(logLimit(before), 2^30)
})

# ---- what another process does to the log's files ------------------------

test_that("what is done to the log's files from outside is noticed, and the lines go on within the limit", {
  # Each act is done by name, as another process would, between two batches
  # of failure lines of a process that must live on.
  acts <- list(
    "the log emptied" = "close(file(logPath(), 'w'))",
    "the log renamed away" = "invisible(file.rename(logPath(), paste0(logPath(), '.old')))",
    "the log's folder removed" = "unlink(dirname(logPath()), recursive = TRUE)",
    "the journal emptied" = "for (j in journals()) close(file(j, 'w'))",
    "the journal removed" = "unlink(journals())")
  for (what in names(acts)) {
    folder <- file.path(freshFolder(), "logs")
    out <- inFreshProcess(c(
      sprintf("journals <- function() list.files('%s', 'journal$', full.names = TRUE)", folder),
      lookupLines("before", 30), "invisible(logPath())",
      acts[[what]],
      lookupLines("after", 300), "invisible(logPath())", "cat('alive')"),
      env = c(logEnv(folder, trace = FALSE), "QUILL_LOG_MAX=4000"), stdout = TRUE, stderr = FALSE)
    expect_identical(out, "alive", info = what)
    log <- file.path(folder, "Quill.err")
    expect_true(file.exists(log), info = what)
    if (!file.exists(log)) next
    expect_lte(file.size(log), 4000)
    expect_false(hasZeroBytes(log), info = what)
    kept <- c(logLines(paste0(log, ".1")), logLines(log))
    # A plain text file of whole lines, ending with the last ones written.
    expect_true(all(kept %in% c(failureLines("before", 30), failureLines("after", 300))), info = what)
    expect_identical(tail(kept, 50), tail(failureLines("after", 300), 50), info = what)
    expect_length(journalsIn(folder), 0)
  }
})

test_that("the log is never opened through a link, nor when another may write it or it is not the user's", {
  victim <- tempfile("victim")
  plants <- list(
    list(what = "a link to a file", reason = "it is a symbolic link", plant = function(at) {
      writeLines("victim", victim)
      file.symlink(victim, at)
    }, intact = function(at) identical(linesOrNone(victim), "victim") && nzchar(Sys.readlink(at))),
    list(what = "a link to nothing", reason = "it is a symbolic link", plant = function(at) {
      unlink(victim)
      file.symlink(victim, at)
    }, intact = function(at) !file.exists(victim) && nzchar(Sys.readlink(at))),
    list(what = "a FIFO", reason = "it is not a regular file", plant = function(at) system2("mkfifo", at),
         intact = isFifo),
    list(what = "a file others may write", reason = "other users may write to it", plant = function(at) {
      writeLines("theirs", at)
      Sys.chmod(at, "666", use_umask = FALSE)
    }, intact = function(at) identical(linesOrNone(at), "theirs")))
  if (asRoot())
    plants[[length(plants) + 1]] <- list(what = "another user's file", reason = "it belongs to another user",
                                         plant = function(at) {
                                           writeLines("theirs", at)
                                           system2("chown", c("nobody", at))
                                         }, intact = function(at) identical(linesOrNone(at), "theirs"))
  for (plant in plants) {
    for (both in c(FALSE, TRUE)) {
      folder <- freshFolder()
      at <- file.path(folder, "Quill.err")
      plant$plant(at)
      if (both) file.symlink(victim, file.path(folder, "Quill_server.err"))
      err <- tempfile()
      out <- inFreshProcess(c("obj <- comObject(methods = list(add = function(a, b) a + b))",
                              "for (i in 1:3) x <- comCall(obj, 'add', 1, 2)", "cat(x)"),
                            env = logEnv(folder), stdout = TRUE, stderr = err)
      info <- paste(plant$what, if (both) "at both names")
      expect_identical(out, "3", info = info)  # calls keep working
      expect_true(plant$intact(at), info = info)
      said <- grep("diagnostic log", readLines(err), value = TRUE)
      if (both) {
        expect_identical(said, sprintf("Cannot open the diagnostic log %s: %s; trace lines are dropped",
                                       at, plant$reason), info = info)
      } else {
        expect_identical(said, sprintf("Cannot use the diagnostic log %s: %s; lines go to %s", at, plant$reason,
                                       file.path(folder, "Quill_server.err")), info = info)
        expect_gt(length(linesOrNone(file.path(folder, "Quill_server.err"))), 0)
      }
    }
  }
})

test_that("nothing at the names beside the log that is not the log's own is touched", {
  victim <- tempfile("victim")
  writeLines("victim", victim)
  companions <- list(
    list(name = "Quill.err.1", plant = function(at) system2("mkfifo", at), intact = isFifo),
    list(name = "Quill.err.1", plant = function(at) file.symlink(victim, at),
         intact = function(at) nzchar(Sys.readlink(at)) && identical(linesOrNone(victim), "victim")),
    list(name = "Quill.err.4242.journal", plant = function(at) file.symlink(victim, at),
         intact = function(at) nzchar(Sys.readlink(at)) && identical(linesOrNone(victim), "victim")),
    list(name = "Quill.err.4343.journal", plant = function(at) system2("mkfifo", at), intact = isFifo),
    list(name = "Quill.err.lock", plant = function(at) {
      writeLines("theirs", at)
      Sys.chmod(at, "666", use_umask = FALSE)
      if (asRoot()) system2("chown", c("nobody", at))
    }, intact = function(at) identical(linesOrNone(at), "theirs")))
  for (companion in companions) {
    folder <- freshFolder()
    at <- file.path(folder, companion$name)
    companion$plant(at)
    status <- inFreshProcess(lookupLines("c", 300), env = c(logEnv(folder, trace = FALSE), "QUILL_LOG_MAX=2000"),
                             stdout = FALSE, stderr = FALSE, timeout = 60)
    expect_equal(status, 0, info = companion$name)
    expect_true(companion$intact(at), info = companion$name)
    log <- file.path(folder, "Quill.err")
    expect_lte(file.size(log), 2000)
    # Where Quill.err.1 cannot be replaced, the full log starts again instead.
    lines <- logLines(log)
    expect_gt(length(lines), 0)
    expect_identical(lines, tail(failureLines("c", 300), length(lines)), info = companion$name)
  }
})
