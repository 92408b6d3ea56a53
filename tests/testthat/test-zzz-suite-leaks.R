# Runs last: once every earlier test's values are gone, the suite as a whole
# must have given back every BSTR, SAFEARRAY and heap VARIANT it made.
test_that("the whole suite leaves no BSTR, SAFEARRAY or heap VARIANT behind", {
  skip_if(anyNA(quillCountsAtStart), "this platform keeps no live counts")
  expect_equal(liveCounts(), quillCountsAtStart)
})
