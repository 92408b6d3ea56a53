# Registrations by name must not outlive the test that made them.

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
