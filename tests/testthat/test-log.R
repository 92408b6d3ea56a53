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
