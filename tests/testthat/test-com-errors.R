# A COM object's published error information, raised in R; and COMStop as
# the library calls it.

# A foreign object whose ISupportErrorInfo behaves as asked.
errorObject <- function(offers = TRUE, supports = 0L) {
  .Call(testRoutine("R_testObjectCreate"), offers, as.integer(supports), FALSE)
}
publish <- function(source, description) {
  .Call(testRoutine("R_testPublishErrorInfo"), source, description)
}
checkErrorInfoLoudly <- function(object, status, withSerr) {
  .Call(testRoutine("R_testCheckErrorInfo"), object, status, withSerr)
}
# The same, its trace lines on standard error kept out of the test output.
checkErrorInfo <- function(object, status, withSerr) {
  value <- NULL
  stderrOf(value <- checkErrorInfoLoudly(object, status, withSerr))
  value
}

DISP_E_EXCEPTION <- hresult("DISP_E_EXCEPTION")

# Takes away whatever error information is still published on this thread.
takePublished <- function() {
  tryCatch(suppressWarnings(checkErrorInfo(errorObject(), 0, TRUE)), COMError = function(e) NULL)
  invisible()
}

test_that("checkErrorInfo tells each kind of object and error state apart", {
  # Let COMStop return, so that the no-error-object case shows its result.
  stopped <- NULL
  cases <- list(
    list(offers = FALSE, supports = 0L, publish = FALSE, result = hresult("E_NOINTERFACE"),
         lines = "No support for ISupportErrorInfo", stopped = FALSE),
    list(offers = TRUE, supports = 1L, publish = TRUE, result = 1,
         lines = "No support for InterfaceSupportsErrorInfo", stopped = FALSE),
    list(offers = TRUE, supports = hresult("E_NOTIMPL"), publish = TRUE,
         result = hresult("E_NOTIMPL"),
         lines = "No support for InterfaceSupportsErrorInfo", stopped = FALSE),
    list(offers = TRUE, supports = 0L, publish = FALSE, result = 1, lines = character(),
         stopped = TRUE)
  )
  withPackageFunction("COMStop", function(msg, code) stopped <<- TRUE, {
    for (case in cases) {
      stopped <- FALSE
      object <- errorObject(case$offers, case$supports)
      if (case$publish) publish("src", "desc")
      lines <- stderrOf(seen <- checkErrorInfoLoudly(object, DISP_E_EXCEPTION, TRUE))
      label <- paste(case$lines, collapse = "")
      expect_identical(lines, c("<checkErrorInfo> 80020009 ", case$lines), label = label)
      expect_equal(seen[[1]], case$result, label = label)
      expect_null(seen[[2]], label = label)
      expect_identical(stopped, case$stopped, label = label)
      # The ISupportErrorInfo the query handed out was released.
      expect_equal(countsOf(object)[["refs"]], 1, label = label)
      takePublished()
    }
  })
})

test_that("published error information becomes an SCOMErrorInfo and one warning", {
  object <- errorObject()
  publish("Calculator", "Division by zero: 100% certain")
  warnings <- character()
  seen <- withCallingHandlers(checkErrorInfo(object, 0x80000000, TRUE), warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_equal(seen[[1]], 0)
  expect_identical(warnings, "Division by zero: 100% certain")
  info <- seen[[2]]
  expect_s4_class(info, "SCOMErrorInfo")
  expect_identical(info@source, "Calculator")
  expect_identical(info@description, "Division by zero: 100% certain")
  expect_identical(info@status, -2147483648)
  # The error object was taken: a second look finds none.
  expect_error(checkErrorInfo(object, DISP_E_EXCEPTION, TRUE), class = "COMError")
})

test_that("without the out-parameter published error information is an R error", {
  object <- errorObject()
  cases <- list(
    list(source = "Sheet", description = "Bad 50% value", message = "Bad 50% value (Sheet)"),
    list(source = NULL, description = "no source", message = "no source ()"),
    list(source = "only source", description = NULL, message = " (only source)")
  )
  for (case in cases) {
    publish(case$source, case$description)
    expect_error(checkErrorInfo(object, DISP_E_EXCEPTION, FALSE), case$message, fixed = TRUE,
                 label = case$message)
  }
  publish(NULL, NULL)
  info <- suppressWarnings(checkErrorInfo(object, DISP_E_EXCEPTION, TRUE))[[2]]
  expect_identical(c(info@source, info@description), c("", ""))
})

test_that("a description longer than the message buffer is cut, not overrun", {
  object <- errorObject()
  long <- strrep("abcdefghij", 500)
  publish("source", long)
  message <- tryCatch(checkErrorInfo(object, DISP_E_EXCEPTION, FALSE),
                      error = function(e) conditionMessage(e))
  expect_lte(nchar(message), 4095)
  expect_true(startsWith(long, message))
  publish("source", long)
  warning <- tryCatch(checkErrorInfo(object, DISP_E_EXCEPTION, TRUE),
                      warning = function(w) conditionMessage(w))
  # R cuts warnings to its own warning.length, marking the cut.
  expect_true(startsWith(long, sub(" [... truncated]", "", warning, fixed = TRUE)))
  expect_equal(countsOf(object)[["refs"]], 1)
})

test_that("COMStop receives the code's text and the code as a signed integer", {
  object <- errorObject()
  # The status as COM's signed code or as its unsigned 32-bit pattern.
  cases <- list(
    list(status = DISP_E_EXCEPTION, code = DISP_E_EXCEPTION, name = "DISP_E_EXCEPTION",
         message = "DISP_E_EXCEPTION"),
    list(status = 0x80000000, code = NA_integer_, name = NA_character_, message = "OLE error 0x80000000"),
    list(status = 0x80004005, code = hresult("E_FAIL"), name = "E_FAIL", message = "E_FAIL"))
  for (case in cases) {
    e <- comErrorOf(checkErrorInfo(object, case$status, TRUE))
    expect_identical(e$code, case$code, label = case$status)
    expect_identical(conditionMessage(e), case$message, label = case$status)
    expect_identical(e$name, case$name, label = case$status)
  }
})
