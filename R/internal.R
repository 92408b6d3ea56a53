# What the library writes to the process's standard error stream while code
# runs (the C stream, which capture.output does not see).
captureNativeStderr <- function(code) {
  path <- tempfile("stderr")
  on.exit(unlink(path))
  .Call(R_redirectStderr, path)
  tryCatch(force(code), finally = .Call(R_restoreStderr))
  readLines(path, warn = FALSE)
}

# Live BSTRs, SAFEARRAYs and heap blocks of the platform layer; NA where the
# platform keeps no counts.
platformLiveCounts <- function() {
  .Call(R_platformLiveCounts)
}
