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
# run as `make test-gc`.
withGcTorture <- function(code) {
  if (identical(Sys.getenv("QUILL_GCTORTURE"), "1")) {
    gctorture(TRUE)
    on.exit(gctorture(FALSE))
  }
  force(code)
}
