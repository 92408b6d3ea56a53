# The package's options: checked when the package loads and where a value
# is used, refused in a class of their own that names the option.

# Runs code with the package's options set as given, restoring them after.
withOptions <- function(settings, code) {
  old <- options(settings)
  on.exit(options(old))
  code
}

refusedSettings <- list(
  list(QuillServer.arrays = "grid"), list(QuillServer.missing = "zero"),
  list(QuillServer.variantArrays = "yes"), list(QuillServer.trace = NA),
  list(QuillServer.logDir = c("a", "b")), list(QuillServer.clientTimeout = 0))

test_that("loading warns of each option set to a value it does not allow, naming what it allows", {
  for (setting in refusedSettings) {
    option <- names(setting)
    w <- withOptions(setting, tryCatch(QuillServer:::.onLoad("", "QuillServer"), warning = function(w) w))
    expect_s3_class(w, "QuillServer_warning_option")
    expect_identical(w$option, option)
    expect_match(conditionMessage(w), sprintf("The option %s must be %s, not ", option, w$allowed),
                 fixed = TRUE)
  }
  allowed <- list(QuillServer.arrays = "matrix", QuillServer.missing = "#N/A",
                  QuillServer.variantArrays = TRUE, QuillServer.trace = FALSE,
                  QuillServer.logDir = tempdir(), QuillServer.clientTimeout = Inf)
  withOptions(allowed, expect_no_warning(QuillServer:::.onLoad("", "QuillServer")))
})

test_that("a conversion or comServe() that uses an option's refused value stops in the option's class", {
  cases <- list(
    list(setting = list(QuillServer.arrays = "grid"),
         use = function() variantToR(variant(matrix(1:4, 2), "VT_ARRAY|VT_I4"))),
    list(setting = list(QuillServer.missing = "zero"), use = function() rToVariant(NA)),
    list(setting = list(QuillServer.variantArrays = "yes"), use = function() rToVariant(1:3)),
    list(setting = list(QuillServer.clientTimeout = "soon"), use = function() comServe(0)))
  for (case in cases) {
    option <- names(case$setting)
    e <- withOptions(case$setting, tryCatch(case$use(), error = function(e) e))
    expect_s3_class(e, c("QuillServer_error_option", "QuillServer_error"))
    expect_identical(e$option, option)
    expect_match(conditionMessage(e), sprintf("The option %s must be %s", option, e$allowed), fixed = TRUE)
  }
})

test_that("a client's call whose result meets a refused option fails, with the option's error behind it", {
  obj <- comObject(methods = list(nothing = function() NA))
  e <- withOptions(list(QuillServer.missing = "zero"), comErrorOf(comCall(obj, "nothing")))
  expect_s3_class(e$parent, "QuillServer_error_option")
  comRelease(obj)
})
