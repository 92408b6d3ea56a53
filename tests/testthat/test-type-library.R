# Type libraries of registered classes. The file itself is written by the
# platform's writer, which only Windows has (and wine, where the type
# library check of make test-hosts runs the same builder); here the
# registration's keys and the failure without a writer are tested.

test_that("without the platform's writer, typeLibrary = TRUE fails and registers nothing", {
  dataDir <- tempfile("typelib")
  old <- Sys.getenv("QUILL_DATA_DIR", unset = NA)
  Sys.setenv(QUILL_DATA_DIR = dataDir)
  on.exit(if (is.na(old)) Sys.unsetenv("QUILL_DATA_DIR") else Sys.setenv(QUILL_DATA_DIR = old), add = TRUE)
  on.exit(unregisterAll(), add = TRUE)
  skip_if(.Platform$OS.type == "windows", "Windows has the writer")
  made <- 0
  factory <- function() {
    made <<- made + 1
    comObject(methods = list(add = function(a, b) a + b), name = "QuillTest.Typed")
  }
  e <- tryCatch(registerServer("QuillTest.Typed", factory, typeLibrary = TRUE), COMError = function(e) e)
  expect_s3_class(e, "COMError")
  expect_match(conditionMessage(e), "Cannot write the type library of QuillTest.Typed: CreateTypeLib2 .* E_NOTIMPL")
  expect_equal(made, 1)  # the prototype
  expectNoRegistrations("QuillTest.Typed")
  expect_null(QuillServer:::classesKeyValue(paste0("TypeLib\\", QuillServer:::nameBasedLibid("QuillTest.Typed"))))
  expect_false(file.exists(file.path(dataDir, "TypeLib", "QuillTest.Typed.tlb")))
  gc()
})

test_that("a factory that cannot make a prototype fails the registration", {
  on.exit(unregisterAll())
  e <- tryCatch(registerServer("QuillTest.Broken", function() stop("no prototype"), typeLibrary = TRUE),
                QuillServer_error_registration = function(e) e)
  expect_match(conditionMessage(e), "the factory failed making a prototype")
  expect_identical(conditionMessage(e$parent), "no prototype")
  expect_error(registerServer("QuillTest.Broken", function() NULL, typeLibrary = "yes"),
               "`typeLibrary` must be TRUE or FALSE", class = "QuillServer_error_argument")
  expectNoRegistrations("QuillTest.Broken")
})

test_that("a type library's keys are the platform's, per user, and go with the library", {
  libid <- QuillServer:::nameBasedLibid("QuillTest.Keys")
  clsid <- QuillServer:::nameBasedClsid("QuillTest.Keys")
  expect_identical(libid, QuillServer:::nameBasedLibid("QUILLTEST.KEYS"))
  expect_false(identical(libid, clsid))
  path <- "C:\\Users\\me\\QuillTest.Keys.tlb"
  expect_equal(.Call(QuillServer:::R_writeTypeLibraryKeys, libid, clsid, path, "C:\\Users\\me", "Test keys"), 0)
  version <- paste0("TypeLib\\", libid, "\\1.0")
  expect_identical(QuillServer:::classesKeyValue(version), "Test keys")
  expect_identical(QuillServer:::classesKeyValue(paste0(version, "\\0\\", if (.Machine$sizeof.pointer == 8) "win64" else "win32")), path)
  expect_identical(QuillServer:::classesKeyValue(paste0(version, "\\FLAGS")), "0")
  expect_identical(QuillServer:::classesKeyValue(paste0(version, "\\HELPDIR")), "C:\\Users\\me")
  expect_identical(QuillServer:::classesKeyValue(paste0("CLSID\\", clsid, "\\TypeLib")), libid)
  QuillServer:::removeTypeLibrary(list(libid = libid, path = tempfile()))
  .Call(QuillServer:::R_deleteClassKeys, "QuillTest.Keys", clsid)
  expect_null(QuillServer:::classesKeyValue(version))
  expect_null(QuillServer:::classesKeyValue(paste0("CLSID\\", clsid, "\\TypeLib")))
  expect_equal(QuillServer:::platformRegistrations()[["openKeys"]], 0)
})
