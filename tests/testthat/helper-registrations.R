# Registrations by name must not outlive the test that made them.

# The registry these tests write is, on Windows, the user's own: there they
# run only where QUILL_SCRATCH_REGISTRY=yes says that is safe (a machine
# kept for tests; they delete what they write). Elsewhere it is the
# package's store in memory.
skip_unless_registry_is_scratch <- function() {
  if (.Platform$OS.type == "windows" && !identical(Sys.getenv("QUILL_SCRATCH_REGISTRY"), "yes"))
    skip("writes the user's registry: set QUILL_SCRATCH_REGISTRY=yes where that is safe")
}

# Revokes whatever the session still has registered or published.
unregisterAll <- function() QuillServer:::revokeAllServers()

# Fails unless nothing is registered: not in the session, not in the
# platform's class and running object tables, and none of `progids` (or
# their classes) left in the registry.
expectNoRegistrations <- function(progids = character()) {
  expect_equal(QuillServer:::registeredServers(), list(classes = character(), published = character()))
  counts <- QuillServer:::platformRegistrations()
  if (!anyNA(counts)) expect_equal(counts, c(classObjects = 0, activeObjects = 0, openKeys = 0))
  for (progid in progids) {
    expect_null(QuillServer:::classesKeyValue(progid))
    expect_null(QuillServer:::classesKeyValue(paste0("CLSID\\", QuillServer:::nameBasedClsid(progid))))
  }
}

# A calculator whose instances count their own calls.
calculatorFactory <- function() {
  comObject(methods = list(add = function(a, b) {
    calls <<- calls + 1
    a + b
  }), properties = list(calls = 0))
}
