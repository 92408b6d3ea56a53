# Live BSTRs, SAFEARRAYs and heap blocks of the platform layer, so a test can
# show that it leaked none. NA on a platform that keeps no counts.
liveCounts <- function() {
  gc(full = TRUE)
  QuillServer:::platformLiveCounts()
}

expectNoLeaks <- function(code) {
  before <- liveCounts()
  force(code)
  after <- liveCounts()
  if (anyNA(before)) return(invisible())
  expect_equal(after, before)
}

# Runs code with the garbage collector at every allocation when the suite is
# run as `make test-gc`. The package's wording of conditions and notices
# (plain R code, through rlang and cli) runs without it: under torture it
# takes minutes a condition, and it holds no native value to lose.
withGcTorture <- function(code) {
  if (!identical(Sys.getenv("QUILL_GCTORTURE"), "1")) return(code)
  tortured <- function() {
    gctorture(TRUE)
    on.exit(gctorture(FALSE))
    force(code)
  }
  wording <- c("argumentError", "stateError", "abortCOM", "signalNotice", "comCallFailure",
               "callFailureMessage", "conversionError", "handlerFailureWarning")
  run <- Reduce(function(inner, name) function() withPackageFunction(name, untortured(name), inner()),
                wording, tortured)
  run()
}

# A package function that suspends torture while it runs: the same formals
# and environment, so that its defaults (the caller's call) still hold.
untortured <- function(name) {
  fun <- get(name, envir = asNamespace("QuillServer"), inherits = FALSE)
  body(fun) <- bquote({
    wasTortured <- gctorture(FALSE)
    on.exit(gctorture(wasTortured))
    .(body(fun))
  })
  fun
}
