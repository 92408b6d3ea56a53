# A by-reference VARIANT made in R points into storage R owns and collects:
# whatever outlives the call that made it holds the value instead.

secret <- function() variant("secret", "VT_BYREF|VT_BSTR")

# Allocations that reuse what the collector freed.
churn <- function() {
  gc()
  fillers <- lapply(1:2000, function(i) variant(paste("filler", i), "VT_BSTR"))
  invisible(length(fillers))
}

test_that("by-reference VARIANTs in results are stored by value", {
  results <- list(
    list(make = function() secret(), path = character()),
    list(make = function() list(1, secret()), path = "elements"),
    list(make = function() twoDimensionalArray(matrix(list(1, secret()), 1)), path = "elements")
  )
  obj <- comObject(methods = list(answer = function(k) results[[k]]$make()))
  expectNoLeaks(local(for (k in seq_along(results)) {
    raw <- comInvoke(obj, comIDs(obj, "answer"), "method", list(k), raw = TRUE)
    churn()
    info <- variantInfo(raw$value)
    if (length(results[[k]]$path)) info <- info$elements[[2]]
    expect_identical(info[c("typeName", "value")], list(typeName = "VT_BSTR", value = "secret"),
                     label = paste("result", k))
  }))
  comRelease(obj)
})

test_that("holders, conversions and property values keep values, not references", {
  expectNoLeaks(local({
    held <- rToVariant(list(secret()))
    churn()
    expect_identical(variantInfo(held)$elements[[1]]$typeName, "VT_BSTR")

    obj <- comObject(properties = list(code = secret()))
    raw <- comInvoke(obj, comIDs(obj, "code"), "get", raw = TRUE)
    comSet(obj, "code", .value = "replaced")
    churn()
    expect_identical(variantInfo(raw$value)[c("typeName", "value")],
                     list(typeName = "VT_BSTR", value = "secret"))
    comRelease(obj)
  }))
})

test_that("a call's own arguments still point at the caller's storage", {
  v <- secret()
  obj <- comObject(methods = list(shout = byReference(function(x) {
    value(x) <- toupper(value(x))
    NULL
  }, "x")))
  comCall(obj, "shout", v)
  expect_identical(variantInfo(v)$target$value, "SECRET")
  comRelease(obj)
})
