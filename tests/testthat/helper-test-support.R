# What only a library built with QUILL_TEST_SUPPORT=yes has: the test
# objects, the script-host harness and the timing loops. Without it the tests
# that need them skip, so that a check of the package as users install it
# runs the rest.
hasTestSupport <- function() {
  "R_testObjectCreate" %in% names(getDLLRegisteredRoutines("QuillServer")$.Call)
}

skip_without_test_support <- function() {
  skip_if_not(hasTestSupport(), "the library was built without test support (QUILL_TEST_SUPPORT=yes)")
}

# A test-support entry point, for .Call(); skips the test when there is none.
testRoutine <- function(name) {
  skip_without_test_support()
  get(name, envir = asNamespace("QuillServer"))
}

# The R side of the script-host harness (tests/harness), loaded once, in an
# environment that sees the package's internals.
harness <- local({
  loaded <- NULL
  function() {
    skip_without_test_support()
    if (is.null(loaded)) {
      loaded <<- new.env(parent = asNamespace("QuillServer"))
      for (file in list.files(test_path("..", "harness"), pattern = "\\.R$", full.names = TRUE))
        sys.source(file, envir = loaded)
    }
    loaded
  }
})
