# Another package that imports QuillServer uses it without attaching it:
# the library finds the package's own functions in its namespace.

# A small package, installed into a library of its own, whose functions use
# QuillServer through its imports only.
installUserPackage <- function() {
  source <- file.path(tempfile("pkg"), "quillUser")
  dir.create(file.path(source, "R"), recursive = TRUE)
  writeLines(c("Package: quillUser", "Version: 0.1", "Title: Uses QuillServer",
               "Description: Calls QuillServer unattached.", "License: MIT",
               "Imports: QuillServer"),
             file.path(source, "DESCRIPTION"))
  writeLines(c("importFrom(QuillServer, comObject, comQueryInterface, comRelease, comCall,",
               "           comGet, IID_IDispatch)",
               "export(balancedCounts, failedCallClass, returnedObject)"),
             file.path(source, "NAMESPACE"))
  writeLines(c(
    "balancedCounts <- function() {",
    "  h <- comObject(methods = list(ping = function() 'pong'))",
    "  d <- comQueryInterface(h, IID_IDispatch)",
    "  c(answer = comCall(d, 'ping'), reference = comRelease(d), handle = comRelease(h))",
    "}",
    "failedCallClass <- function() {",
    "  h <- comObject()",
    "  on.exit(comRelease(h))",
    "  tryCatch(comCall(h, 'missing'), error = function(e) class(e)[2])",
    "}",
    "returnedObject <- function() {",
    "  h <- comObject(methods = list(stats = function() list(mean = 2.5)))",
    "  on.exit(comRelease(h))",
    "  comGet(comCall(h, 'stats'), 'mean')",
    "}"), file.path(source, "R", "user.R"))
  library <- tempfile("lib")
  dir.create(library)
  status <- system2(file.path(R.home("bin"), "R"),
                    c("CMD", "INSTALL", "--no-test-load", "-l", shQuote(library),
                      shQuote(source)),
                    stdout = FALSE, stderr = FALSE,
                    env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
  expect_equal(status, 0)
  library
}

test_that("a package that imports QuillServer works with it unattached", {
  library <- installUserPackage()
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    # A user's own global COMStop must not take over the package's errors.
    "COMStop <- function(msg, code) stop('the user\\'s own COMStop')",
    "cat(quillUser::balancedCounts(), sep = '\\n')",
    "cat(quillUser::failedCallClass(), '\\n', sep = '')",
    "cat(quillUser::returnedObject(), '\\n', sep = '')",
    "cat('package:QuillServer' %in% search(), '\\n', sep = '')"), script)
  output <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE, stderr = TRUE,
                    env = paste0("R_LIBS=", paste(c(library, .libPaths()),
                                                  collapse = .Platform$path.sep)))
  # The reference gives its count back, then the handle the last one.
  expect_equal(output, c("pong", "1", "0", "COMError", "2.5", "FALSE"))
})

test_that("a global function of a package function's name changes nothing", {
  obj <- comObject()
  withGlobal("COMStop", function(msg, code) stop("the user's own COMStop"), {
    e <- comErrorOf(comCall(obj, "missing"))
  })
  expect_s3_class(e, "COMError")
  expect_identical(e$name, "DISP_E_UNKNOWNNAME")
  withGlobal("createCOMReference", function(ptr, className) stop("the user's own"), {
    ref <- comQueryInterface(obj, IID_IDispatch)
  })
  expect_s4_class(ref, "COMIDispatch")
  expect_equal(comRelease(ref), 1)
  comRelease(obj)
})
