# Runs code that makes the library write to standard error on purpose (the
# message of a trapped R error, an unconverted VARIANT) and gives its value,
# keeping those lines out of the test output: R's message stream and the C
# stream both.
withoutStderr <- function(code) {
  value <- NULL
  capture.output(native <- stderrOf(value <- code), type = "message")
  value
}
