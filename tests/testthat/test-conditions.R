# Conditions a user can catch, and nothing the library says that cannot be
# caught or silenced: classed errors, the status of a failed call as a
# class, a method's own error as the parent, notices as messages and
# warnings, and the log where no R caller is there to be told.

test_that("a failed call can be caught by its status name, and its R error is its parent", {
  obj <- comObject(methods = list(add = function(a, b) a + b,
                                  fail = function(x) stop("it broke: ", x)))
  caught <- tryCatch(comCall(obj, "Foo"), DISP_E_UNKNOWNNAME = function(e) "unknown",
                     COMError = function(e) "other")
  expect_identical(caught, "unknown")
  e <- tryCatch(comCall(obj, "fail", "badly"), error = function(e) e)
  expect_s3_class(e, c("E_FAIL", "COMError", "QuillServer_error", "rlang_error", "error"))
  expect_identical(conditionCall(e), quote(comCall(obj, "fail", "badly")))
  expect_s3_class(e$parent, "simpleError")
  expect_identical(conditionMessage(e$parent), "it broke: badly")
  # The parent's call is the method's, by its name.
  expect_identical(conditionCall(e$parent), quote(fail("badly")))
  expect_match(conditionMessage(e), "Caused by error in `fail()`:\n! it broke: badly", fixed = TRUE)
  # The server's description travels on as before.
  expect_identical(e$description, "it broke: badly")
  comRelease(obj)
})

test_that("a COMStop() in a method is the parent too, and a returned one is not", {
  obj <- comObject(methods = list(raised = function() COMStop("Out of range", 9L),
                                  returned = function() comErrorCondition("Gone", 5L)))
  e <- comErrorOf(comCall(obj, "raised"))
  expect_identical(e$code, 9L)
  expect_s3_class(e$parent, "COMError")
  expect_identical(conditionMessage(e$parent), "Out of range")
  e <- comErrorOf(comCall(obj, "returned"))
  expect_identical(e$code, 5L)
  expect_null(e$parent)
  comRelease(obj)
})

test_that("a definition-list server's failing lookup reaches the caller and the log", {
  obj <- definitionServer(function(id, flags, args, named) 1, function(names) stop("boom"))
  log <- logLinesOf(e <- comErrorOf(comCall(obj, "x")))
  expect_identical(e$name, "DISP_E_UNKNOWNNAME")
  expect_identical(conditionMessage(e$parent), "boom")
  expect_identical(conditionCall(e$parent)[[1]], as.name("lookup"))
  expect_true("<RCOMSObject::GetIDsOfNames> lookup failed: boom" %in% log)
  # comIDs() too, and a lookup that merely does not know the name has no parent.
  expect_identical(conditionMessage(comErrorOf(comIDs(obj, "x"))$parent), "boom")
  quiet <- definitionServer(function(...) 1, function(names) rep(-1L, length(names)))
  expect_null(comErrorOf(comCall(quiet, "x"))$parent)
  comRelease(obj)
  comRelease(quiet)
})

test_that("an unknown name writes its failure line on every kind of server", {
  old <- traceLog(FALSE)
  on.exit(traceLog(old))
  servers <- list(comObject = comObject(methods = list(add = function(a, b) a + b)),
                  definition = definitionServer(function(...) 1, function(names) rep(-1L, length(names))),
                  environment = environmentServer(list(add = function(a, b) a + b)))
  for (kind in names(servers)) {
    log <- logLinesOf(comErrorOf(comCall(servers[[kind]], "Nope")))
    expect_true("Couldn't find method Nope" %in% log, label = kind)
  }
  log <- logLinesOf(comErrorOf(comCall(servers$comObject, "add", a = 1, c = 2)))
  expect_true("Couldn't find argument c of method add" %in% log)
  lapply(servers, comRelease)
})

test_that("a destroy hook's warnings reach the R caller of comRelease()", {
  obj <- comObject(destroy = function() warning("closing the books"))
  expect_warning(comRelease(obj), "closing the books")
  # A collection of the handle has no caller to tell: the log has it.
  log <- logLinesOf({
    local(comObject(destroy = function() warning("collected quietly")))
    gc()
  })
  expect_true(any(grepl("collected quietly", log, fixed = TRUE)))
})

test_that("the library's notices are conditions the caller can silence or catch", {
  unhandled <- function() variantToR(variant(5, "VT_UI8"))
  expect_identical(stderrOf(suppressWarnings(unhandled(), classes = "QuillServer_warning")), character())
  # A conversion's notice, unhandled, writes nothing to the console either:
  # seen from a session of its own, where no handler is established.
  console <- system2(file.path(R.home("bin"), "Rscript"),
                     c("-e", shQuote("invisible(QuillServer::variantToR(QuillServer::variant(5, 'VT_UI8')))")),
                     stdout = TRUE, stderr = TRUE, env = c(paste0("R_LIBS=", .libPaths()[1]),
                                                           paste0("QUILL_LOG_DIR=", tempdir())))
  expect_false(any(grepl("Unhandled conversion type", console)))
  # A value lost on its way is in the log too, whoever was told.
  log <- logLinesOf(expect_warning(unhandled(), "^Unhandled conversion type 21",
                                   class = "QuillServer_warning_unhandled"))
  expect_true("Unhandled conversion type 21" %in% log)
  # A handler that leaves takes the notice; the conversion lets go of what it held.
  expectNoLeaks(expect_identical(
    tryCatch(variantToR(variant(list(variant(1, "VT_UI8"), "x"), "VT_ARRAY|VT_VARIANT")),
             QuillServer_warning = function(w) "taken"), "taken"))
  # Seen by the caller of the package's client, from inside the server.
  obj <- comObject(methods = list(odd = function() variantToR(variant(5, "VT_UI8"))))
  heard <- character()
  withCallingHandlers(comCall(obj, "odd"), warning = function(w) {
    heard <<- c(heard, class(w)[1])
    invokeRestart("muffleWarning")
  })
  expect_true("QuillServer_warning_unhandled" %in% heard)
  comRelease(obj)
})

test_that("a foreign client's call writes the library's notices to the log", {
  obj <- comObject(methods = list(odd = function(a, b) variantToR(variant(5, "VT_UI8"))))
  expect_no_message(log <- logLinesOf(
    .Call(testRoutine("R_benchInvoke"), obj, comIDs(obj, "odd"), quote(1L), 1L, FALSE)))
  expect_true("Unhandled conversion type 21" %in% log)
  comRelease(obj)
})
