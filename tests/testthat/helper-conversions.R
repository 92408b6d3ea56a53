# Running one conversion and seeing everything it did.

# The value of `code`, with the log lines, the standard-error lines and the
# texts of the library's notices (classed conditions) it wrote. The code
# itself runs under withGcTorture().
observe <- function(code) {
  value <- NULL
  log <- NULL
  notices <- character()
  # Taken here: the caller asserts them through `notices`.
  heard <- function(condition) {
    notices <<- c(notices, sub("\n$", "", conditionMessage(condition)))
    tryInvokeRestart(if (inherits(condition, "warning")) "muffleWarning" else "muffleMessage")
  }
  err <- stderrOf(log <- logLinesOf(value <- withCallingHandlers(
    withGcTorture(code), QuillServer_message = heard, QuillServer_warning = heard)))
  list(value = value, log = log, stderr = err, notices = notices)
}

# The trace lines of a by-value VARIANT that has a closing line.
convertedLines <- function(code) {
  c(sprintf("Converting VARIANT to R %d", code), "Finished convertDCOMObjectToR")
}

# A foreign COM object that counts the AddRef and Release calls it receives.
countingObject <- function() .Call(testRoutine("R_testObjectCreate"), TRUE, 0L, FALSE)
countsOf <- function(object) {
  gc()
  .Call(testRoutine("R_testObjectCounts"), object)
}
referenceOf <- function(object, className = "COMIDispatch") {
  .Call(testRoutine("R_testObjectReference"), object, className)
}

# withGcTorture() for code expected to fail: the error is caught under
# torture and raised again once collection is back to normal, since
# testthat's error handling is very slow with the collector at every
# allocation.
torturedError <- function(code) {
  result <- withGcTorture(tryCatch(code, error = function(e) e))
  if (inherits(result, "error")) stop(result)
  result
}

# Runs code with the option QuillServer.arrays set to shape.
withArrays <- function(shape, code) {
  old <- options(QuillServer.arrays = shape)
  on.exit(options(old))
  force(code)
}

# The values and type names of an array's elements, from variantInfo(), in
# R's order (dimension 1 fastest).
elementValues <- function(info) lapply(info$elements, `[[`, "value")
elementTypes <- function(info) vapply(info$elements, `[[`, "", "typeName")
