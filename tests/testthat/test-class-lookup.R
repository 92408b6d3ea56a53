# Finding the R definition of a class identifier through GetCOMClassDef.

CLSID_TEST <- "{6B29FC40-CA47-1067-B31D-00DD010662DA}"

lookUp <- function(clsid) .Call(testRoutine("R_lookupRClassId"), clsid)

weakReference <- function(x) .Call(testRoutine("R_testWeakReference"), x)
reachable <- function(ref) {
  gc()
  !is.null(.Call(testRoutine("R_testWeakReferenceValue"), ref))
}
test_that("a found definition is kept only while its receiver holds it", {
  ref <- local({
    def <- new.env()
    registerCOMClass(CLSID_TEST, def)
    first <- lookUp(CLSID_TEST)
    expect_equal(first$status, 0)
    expect_identical(first$def, def)
    expect_identical(lookUp(CLSID_TEST)$def, def)
    registerCOMClass(CLSID_TEST, NULL)
    weakReference(def)
  })
  # The lookups' receiver, R here, has let go of it: nothing else holds it.
  expect_false(reachable(ref))
})

test_that("an identifier without a definition, or a failing lookup, gives 1 and a message", {
  registerCOMClass(CLSID_TEST, NULL)
  message <- paste("Couldn't find class definition for", CLSID_TEST)
  lines <- stderrOf(seen <- lookUp(CLSID_TEST))
  expect_equal(seen$status, 1)
  expect_null(seen$def)
  # The identifier in its 38-character registry form.
  expect_identical(lines, message)
  asked <- NULL
  withPackageFunction("GetCOMClassDef", function(clsid) {
    asked <<- clsid
    stop("registry unavailable")
  }, {
    lines <- stderrOf(seen <- lookUp(tolower(CLSID_TEST)))
  })
  # GetCOMClassDef is asked with the registry form, upper case.
  expect_identical(asked, CLSID_TEST)
  expect_equal(seen$status, 1)
  expect_null(seen$def)
  expect_identical(lines, message)
})
