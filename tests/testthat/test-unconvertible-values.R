# A value a server cannot send (a result, a property's value, a write into
# a by-reference argument) is an error the client sees, never Empty.

complexText <- "a complex vector (R type \"complex\") cannot be sent to a client"

# The servers, each answering member `value` with what `make()` gives, and
# how a client asks for it.
unsendableServers <- function(make) {
  list(
    list(label = "comObject() method", kind = 1L,
         server = comObject(methods = list(value = function() make()))),
    list(label = "comObject() property", kind = 2L,
         server = comObject(properties = list(value = make()))),
    list(label = "environment server", kind = 1L,
         server = environmentServer(list(value = function() make()))),
    list(label = "by-reference write", kind = 1L, args = list(variant(0, "VT_BYREF|VT_VARIANT")),
         server = comObject(methods = list(value = byReference(function(out) {
           value(out) <- make()
           NULL
         }, "out"))))
  )
}

test_that("a foreign client gets DISP_E_TYPEMISMATCH, and the log names the R type", {
  values <- list(list(make = function() 1i, says = complexText),
                 list(make = function() mean, says = "a function (R type \"closure\") cannot be sent to a client"),
                 list(make = function() globalenv(),
                      says = "an environment (R type \"environment\") cannot be sent to a client"))
  for (value in values) for (case in unsendableServers(value$make)) {
    id <- comIDs(case$server, "value")
    args <- if (is.null(case$args)) list() else case$args
    log <- logLinesOf(seen <- rawInvoke(case$server, id, case$kind, args))
    expect_equal(seen$status, hresult("DISP_E_TYPEMISMATCH"), label = case$label)
    expect_true(seen$resultUntouched, label = case$label)
    expect_true(value$says %in% log, label = paste(case$label, value$says))
    comRelease(case$server)
  }
})

test_that("the package's client raises the conversion error, with the member in its message", {
  for (case in unsendableServers(function() 1i)) {
    args <- if (is.null(case$args)) list() else case$args
    call <- if (case$kind == 2L) function() comGet(case$server, "value") else
      function() do.call(comCall, c(list(case$server, "value"), args))
    e <- expect_error(call(), class = "QuillServer_error_conversion", label = case$label)
    expect_s3_class(e, "DISP_E_TYPEMISMATCH")
    expect_match(conditionMessage(e), "member \"value\"", fixed = TRUE, label = case$label)
    expect_s3_class(e$parent, "QuillServer_error_conversion")
    expect_match(conditionMessage(e$parent), complexText, fixed = TRUE, label = case$label)
    comRelease(case$server)
  }
})

test_that("a by-reference write that cannot convert names the argument and leaves it as it was", {
  target <- variant("kept", "VT_BYREF|VT_BSTR")
  obj <- unsendableServers(function() 1i)[[4]]$server
  e <- expect_error(comCall(obj, "value", target), class = "QuillServer_error_conversion")
  expect_identical(conditionMessage(e$parent),
                   paste("Can't store that value in argument 'out':", complexText))
  expect_identical(variantInfo(target)$target$value, "kept")
  comRelease(obj)
  # rlang keeps the last error, and its trace this frame: the variable goes
  # now, so that the next file's leak checks find nothing of it.
  rm(target)
})
