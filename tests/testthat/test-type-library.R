# Type libraries of registered classes: the file the platform's writer
# makes (off Windows our layer's; make test-hosts has wine's loader read
# what it writes), the registration's keys, and what a write that fails
# leaves behind: nothing.

# Runs code with the type libraries kept under a folder of its own.
withDataDir <- function(dataDir, code) {
  old <- Sys.getenv("QUILL_DATA_DIR", unset = NA)
  Sys.setenv(QUILL_DATA_DIR = dataDir)
  on.exit(if (is.na(old)) Sys.unsetenv("QUILL_DATA_DIR") else Sys.setenv(QUILL_DATA_DIR = old))
  code
}

test_that("typeLibrary = TRUE writes the library and its keys, and unregistering removes both", {
  skip_unless_registry_is_scratch()
  on.exit(unregisterAll(), add = TRUE)
  dataDir <- tempfile("typelib")
  made <- 0
  factory <- function() {
    made <<- made + 1
    comObject(methods = list(add = function(a, b) a + b), name = "QuillTest.Typed")
  }
  withDataDir(dataDir, {
    registration <- registerServer("QuillTest.Typed", factory, typeLibrary = TRUE)
    path <- normalizePath(file.path(dataDir, "TypeLib", "QuillTest.Typed.tlb"), winslash = "\\")
    expect_identical(registration$typeLibrary$path, path)
    expect_equal(made, 1)  # the prototype
    bytes <- readBin(path, "raw", file.size(path))
    expect_identical(bytes[1:4], charToRaw("MSFT"))
    text <- rawToChar(bytes[bytes != 0])
    for (name in c("QuillTest", "TypedClass", "add"))
      expect_true(grepl(name, text, fixed = TRUE, useBytes = TRUE), label = name)

    libid <- QuillServer:::nameBasedLibid("QuillTest.Typed")
    clsid <- QuillServer:::nameBasedClsid("QuillTest.Typed")
    version <- paste0("TypeLib\\", libid, "\\1.0")
    file <- paste0(version, "\\0\\", if (.Machine$sizeof.pointer == 8) "win64" else "win32")
    expect_identical(QuillServer:::classesKeyValue(file), path)
    expect_identical(QuillServer:::classesKeyValue(paste0("CLSID\\", clsid, "\\TypeLib")), libid)
    keys <- paste0("HKEY_CURRENT_USER\\Software\\Classes\\",
                   c(paste0("TypeLib\\", libid), paste0("CLSID\\", clsid, "\\TypeLib")))
    expect_identical(registration$typeLibrary$keys, keys)
    expect_true(all(keys %in% registration$keys))
    calc <- comCreate("QuillTest.Typed")
    expect_equal(comCall(calc, "add", 2, 3), 5)
    comRelease(calc)

    unregisterServer("QuillTest.Typed")
    expect_false(file.exists(path))
    expect_null(QuillServer:::classesKeyValue(version))
    expect_null(QuillServer:::classesKeyValue(paste0("CLSID\\", clsid, "\\TypeLib")))
    expectNoRegistrations("QuillTest.Typed")
  })
  gc()
})

test_that("a library that cannot be written fails the registration and registers nothing", {
  skip_unless_registry_is_scratch()
  on.exit(unregisterAll(), add = TRUE)
  cases <- list(
    list(what = "a file where the data folder should be",
         make = function(dataDir) writeLines("not a folder", dataDir),
         message = "its folder %s is refused: it cannot be made"),
    list(what = "a folder others may write to", skip = .Platform$OS.type == "windows",
         make = function(dataDir) {
           dir.create(file.path(dataDir, "TypeLib"), recursive = TRUE)
           Sys.chmod(file.path(dataDir, "TypeLib"), "0777", use_umask = FALSE)
         },
         message = "its folder %s is refused: other users may write to it"))
  for (case in cases) {
    if (isTRUE(case$skip)) next
    dataDir <- tempfile("typelib")
    case$make(dataDir)
    withDataDir(dataDir, {
      e <- tryCatch(registerServer("QuillTest.Unwritten", function() comObject(methods = list(go = function() 1)),
                                   typeLibrary = TRUE),
                    QuillServer_error_registration = function(e) e)
      expect_s3_class(e, "QuillServer_error_registration")
      expect_match(conditionMessage(e),
                   paste("Cannot write the type library of QuillTest.Unwritten:",
                         sprintf(case$message, file.path(dataDir, "TypeLib"))), fixed = TRUE, info = case$what)
    })
    unlink(dataDir, recursive = TRUE)
    expectNoRegistrations("QuillTest.Unwritten")
    expect_null(QuillServer:::classesKeyValue(paste0("TypeLib\\", QuillServer:::nameBasedLibid("QuillTest.Unwritten"))))
  }
  gc()
})

test_that("a link at the library's name is replaced, never written through", {
  skip_unless_registry_is_scratch()
  skip_on_os("windows")  # a link takes a privilege there
  on.exit(unregisterAll(), add = TRUE)
  dataDir <- tempfile("typelib")
  dir.create(file.path(dataDir, "TypeLib"), recursive = TRUE)
  victim <- tempfile("victim")
  writeLines("precious", victim)
  on.exit(unlink(c(victim, dataDir), recursive = TRUE), add = TRUE)
  at <- file.path(dataDir, "TypeLib", "QuillTest.Linked.tlb")
  file.symlink(victim, at)
  withDataDir(dataDir, {
    registration <- registerServer("QuillTest.Linked", function() comObject(methods = list(go = function() 1)),
                                   typeLibrary = TRUE)
    expect_identical(readLines(victim), "precious")
    path <- registration$typeLibrary$path
    expect_identical(path, file.path(normalizePath(file.path(dataDir, "TypeLib")), "QuillTest.Linked.tlb"))
    expect_identical(Sys.readlink(path), "")  # a file, no longer the link
    expect_identical(readBin(path, "raw", 4), charToRaw("MSFT"))
    file <- paste0("TypeLib\\", registration$typeLibrary$libid, "\\1.0\\0\\",
                   if (.Machine$sizeof.pointer == 8) "win64" else "win32")
    expect_identical(QuillServer:::classesKeyValue(file), path)
    unregisterServer("QuillTest.Linked")
    expect_false(file.exists(path))
    expect_identical(readLines(victim), "precious")
  })
  expect_identical(list.files(file.path(dataDir, "TypeLib"), all.files = TRUE, no.. = TRUE), character())
  gc()
})

test_that("a factory that cannot make a prototype fails the registration", {
  on.exit(unregisterAll())
  # Its folder is made before the factory is asked: not in the home folder.
  e <- withDataDir(tempfile("typelib"),
                   tryCatch(registerServer("QuillTest.Broken", function() stop("no prototype"), typeLibrary = TRUE),
                            QuillServer_error_registration = function(e) e))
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
