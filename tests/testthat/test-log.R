# The diagnostic log: where it goes, and that each process appends to it.

# Runs a fresh R process that makes the library write one trace line, with
# C:\ mapped to `drive`.
traceInFreshProcess <- function(drive) {
  status <- inFreshProcess(c("obj <- definitionServer(function(...) NULL, function(n) -1L)",
                             "invisible(comQueryInterface(obj, IID_IDispatch))"),
                           env = paste0("QUILL_DRIVE_C=", drive), stdout = FALSE, stderr = FALSE)
  expect_equal(status, 0)
}

freshDrive <- function() {
  drive <- tempfile("drive")
  dir.create(drive)
  drive
}

expectedLines <- c(paste("[RCOMObject::QueryInterface]", IID_IDispatch),
                   "[end RCOMObject::QueryInterface]")

test_that("trace lines go to Quill.err on the mapped drive, appended by each run", {
  drive <- freshDrive()
  traceInFreshProcess(drive)
  traceInFreshProcess(drive)
  expect_equal(readLines(file.path(drive, "Quill.err")), rep(expectedLines, 2))
  expect_false(file.exists(file.path(drive, "Quill_server.err")))
  expect_length(list.files(drive, pattern = "\\\\"), 0)
})

test_that("Quill_server.err takes the lines when Quill.err cannot be opened", {
  drive <- freshDrive()
  dir.create(file.path(drive, "Quill.err"))
  traceInFreshProcess(drive)
  expect_equal(readLines(file.path(drive, "Quill_server.err")), expectedLines)
})

test_that("a process with no log path left still serves its clients", {
  drive <- freshDrive()
  dir.create(file.path(drive, "Quill.err"))
  dir.create(file.path(drive, "Quill_server.err"))
  traceInFreshProcess(drive)
  expect_length(list.files(drive, recursive = TRUE), 0)
})

hasZeroBytes <- function(path) any(readBin(path, "raw", file.size(path)) == as.raw(0))

# Script lines that make an environment server and look up `count` names
# "<who>_<i>" with it: three trace lines each, the last a failure line.
lookupLines <- function(who, count) {
  c("obj <- environmentServer(list(f = function() 1))",
    sprintf("for (i in seq_len(%d)) .Call(QuillServer:::R_comIDsStatus, obj, paste0('%s_', i), -99L)",
            count, who))
}

# The numbers i of the failed lookups of "<who>_<i>" among `lines`.
lookupNumbers <- function(lines, who) {
  found <- regmatches(lines, regexpr(sprintf("^Couldn't find method %s_[0-9]+$", who), lines))
  as.integer(sub(".*_", "", found))
}

test_that("a line is in the file when the process is killed right after writing it", {
  drive <- freshDrive()
  path <- file.path(drive, "Quill.err")
  status <- inFreshProcess(c("obj <- definitionServer(function(...) NULL, function(n) -1L)",
                             "invisible(comQueryInterface(obj, IID_IDispatch))",
                             "tools::pskill(Sys.getpid(), tools::SIGKILL)",
                             "Sys.sleep(10)"),
                           env = paste0("QUILL_DRIVE_C=", drive), stdout = FALSE, stderr = FALSE)
  expect_false(identical(status, 0L))
  expect_equal(logLinesFrom(path), expectedLines)
  # The killed writer's zero tail is still there; the next process appends
  # after the last line and cuts the tail when it ends.
  expect_gt(file.size(path), logTextLength(path))
  traceInFreshProcess(drive)
  expect_false(hasZeroBytes(path))
  expect_equal(readLines(path), rep(expectedLines, 2))
  expect_equal(list.files(drive, all.files = TRUE, no.. = TRUE), "Quill.err")
})

test_that("two processes writing at once lose and interleave no line", {
  drive <- freshDrive()
  at <- function(name) file.path(drive, name)
  count <- 3000
  # Each writes batches of lookups until it has written `count` and has seen
  # the other start, and then one batch more: so each has lines after some
  # of the other's, however the two are scheduled.
  scripts <- Map(function(who, other) c(
    "obj <- environmentServer(list(f = function() 1))",
    sprintf("file.create('%s')", at(paste0("ready", who))),
    sprintf("while (!file.exists('%s')) Sys.sleep(0.001)", at("go")),
    "n <- 0L; sawOther <- FALSE; deadline <- Sys.time() + 60",
    "repeat {",
    sprintf("  for (k in 1:50) { n <- n + 1L; .Call(QuillServer:::R_comIDsStatus, obj, paste0('%s_', n), -99L) }",
            who),
    sprintf("  if (n == 50L) file.create('%s')", at(paste0("started", who))),
    "  if (sawOther || Sys.time() > deadline) break",
    sprintf("  sawOther <- n >= %d && file.exists('%s')", count, at(paste0("started", other))),
    "}",
    sprintf("writeLines(as.character(n), '%s')", at(paste0("done", who)))),
    c("A", "B"), c("B", "A"))
  for (script in scripts)
    inFreshProcess(script, env = paste0("QUILL_DRIVE_C=", drive), wait = FALSE,
                   stdout = FALSE, stderr = FALSE)
  waitForFiles <- function(names) {
    deadline <- Sys.time() + 120
    while (!all(file.exists(at(names))) && Sys.time() < deadline) Sys.sleep(0.01)
  }
  waitForFiles(c("readyA", "readyB"))
  file.create(at("go"))
  waitForFiles(c("doneA", "doneB"))
  Sys.sleep(1)  # both are past their last line; let them exit and cut the tail
  written <- vapply(c("A", "B"), function(who) as.integer(readLines(at(paste0("done", who)))), 0L)
  path <- at("Quill.err")
  lines <- logLinesFrom(path)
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
    drive <- freshDrive()
    status <- inFreshProcess(c(ways[[way]]$code, lookupLines("r", count)),
                             env = c(paste0("QUILL_DRIVE_C=", drive), ways[[way]]$env),
                             stdout = FALSE, stderr = FALSE)
    expect_equal(status, 0)
    rotated <- file.path(drive, "Quill.err.1")
    current <- file.path(drive, "Quill.err")
    expect_true(file.exists(rotated), info = way)
    expect_lte(file.size(rotated), 4000)
    expect_lte(file.size(current), 4000)
    kept <- c(readLines(rotated), readLines(current))
    # Rotated where the next line would have passed the limit.
    expect_gt(file.size(rotated) + nchar(readLines(current)[1]) + 1, 4000)
    # What both files keep is the end of what was written, in order and whole.
    written <- as.vector(rbind("[ids]", sprintf("Looking for method 'r_%d'", seq_len(count)),
                               sprintf("Couldn't find method r_%d", seq_len(count))))
    kept <- sub("^\\[RCOMEnvironment::GetIDsOfNames\\] .*", "[ids]", kept)
    expect_identical(kept, tail(written, length(kept)), info = way)
  }
})

test_that("with tracing off only the failure lines are written", {
  env <- environmentServer(list(f = function() 1))
  def <- definitionServer(function(...) stop("no"), function(n) 1L)
  cases <- list(
    list(code = quote(idsStatus(env, "nope")), failure = "Couldn't find method nope"),
    list(code = quote(idsStatus(env, "f")), failure = character()),
    list(code = quote(invokeStatus(def, 1L, 1L)), failure = "<RCOMSObject::Invoke> failed"))
  old <- traceLog(FALSE)
  on.exit(traceLog(old))
  expect_true(old)
  for (case in cases) expect_identical(logLinesOf(eval(case$code)), case$failure)
  traceLog(TRUE)
  for (case in cases) {
    lines <- logLinesOf(eval(case$code))
    expect_gt(length(lines), length(case$failure))
    expect_true(all(case$failure %in% lines))
  }
  comRelease(env)
  comRelease(def)
})

test_that("a log that cannot be opened is reported once and not tried at every line", {
  blocked <- freshDrive()
  dir.create(file.path(blocked, "Quill.err"))
  dir.create(file.path(blocked, "Quill_server.err"))
  moved <- freshDrive()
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
    sprintf("Sys.setenv(QUILL_DRIVE_C = '%s')", moved),
    "trace()",
    "cat(logPath())"),
    env = paste0("QUILL_DRIVE_C=", blocked), stdout = out, stderr = err)
  expect_equal(status, 0)
  complaints <- grep("diagnostic log", readLines(err), value = TRUE)
  expect_identical(complaints, sprintf("Cannot open the diagnostic log %s/Quill.err: trace lines are dropped",
                                       blocked))
  expect_length(list.files(blocked), 0)
  expect_identical(readLines(out, warn = FALSE), file.path(moved, "Quill.err"))
  expect_equal(readLines(file.path(moved, "Quill.err")), expectedLines)
})

test_that("logPath() names the file this process writes", {
  lines <- logLinesOf(invisible(comQueryInterface(definitionServer(function(...) NULL, function(n) -1L),
                                                  IID_IDispatch)))
  expect_identical(logPath(), quillLogPath())
  expect_identical(lines, expectedLines)
})

test_that("the log's settings refuse what is not a setting", {
  expect_error(traceLog(NA), "`on` must be TRUE or FALSE", class = "QuillServer_error_argument")
  expect_error(traceLog("no"), "`on` must be TRUE or FALSE", class = "QuillServer_error_argument")
  for (bad in list(0, -5, NA_real_, "1000", c(10, 20)))
    expect_error(logLimit(bad), "`bytes` must be a number of bytes", class = "QuillServer_error_argument")
  before <- logLimit()
  expect_equal(logLimit(2^30), before)
  expect_equal(logLimit(before), 2^30)
})
