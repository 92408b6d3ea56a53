# Runs code that makes the library write to standard error on purpose (the
# message of a trapped R error) or warn about a VARIANT it could not
# convert, and gives its value, keeping those lines out of the test output:
# R's message stream, the C stream and those warnings.
withoutStderr <- function(code) {
  value <- NULL
  capture.output(native <- stderrOf(value <- suppressWarnings(code, classes = "QuillServer_warning_unhandled")),
                 type = "message")
  value
}
