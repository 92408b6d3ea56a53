# What the library writes to the process's standard error stream while code
# runs (the C stream, which capture.output does not see).
captureNativeStderr <- function(code) {
  path <- tempfile("stderr")
  .Call(R_redirectStderr, path)
  restored <- FALSE
  on.exit(if (!restored) .Call(R_restoreStderr))
  force(code)
  .Call(R_restoreStderr)
  restored <- TRUE
  on.exit(unlink(path), add = TRUE)
  lines <- readLines(path, warn = FALSE)
  lines
}

# Live BSTRs, SAFEARRAYs and heap blocks of the platform layer; NA where the
# platform keeps no counts.
platformLiveCounts <- function() {
  .Call(R_platformLiveCounts)
}
