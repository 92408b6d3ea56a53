# The small verbs of the core: typed numbers made directly, the default
# member called, settings asked without being changed.

test_that("comDate(), comCurrency() and comDecimal() make typed numbers that keep shape and travel typed", {
  cases <- list(
    list(made = comDate(as.Date("2024-01-01")), class = "COMDate", numbers = 45292, type = "VT_DATE"),
    list(made = comDate(as.POSIXct("2024-01-01 18:00:00")), class = "COMDate", numbers = 45292.75,
         type = "VT_DATE"),
    list(made = comDate(2.5), class = "COMDate", numbers = 2.5, type = "VT_DATE"),
    list(made = comCurrency(12.5), class = "COMCurrency", numbers = 12.5, type = "VT_CY"),
    list(made = comDecimal(0.25), class = "COMDecimal", numbers = 0.25, type = "VT_DECIMAL"))
  for (case in cases) {
    label <- paste(case$class, case$numbers)
    expect_s4_class(case$made, case$class)
    expect_equal(as.numeric(case$made), case$numbers, label = label)
    expect_identical(variantInfo(rToVariant(case$made))$typeName, case$type, label = label)
  }
  named <- comCurrency(c(price = 12.5, tax = 2))
  expect_identical(names(named), c("price", "tax"))
  shaped <- comDecimal(matrix(1:4, 2))
  expect_identical(dim(shaped), c(2L, 2L))
  expect_true(is.na(comDate(c(1, NA))[2]))
  for (bad in list("2024-01-01", TRUE, factor("a"))) {
    expect_error(comCurrency(bad), class = "QuillServer_error_argument")
    expect_error(comDate(bad), class = "QuillServer_error_argument")
  }
})

test_that("comValue() calls the default member with the client's arguments, by position only", {
  items <- comObject(methods = list(item = function(i, j = 0) letters[i + j]), default = "item")
  expect_identical(comValue(items, 2), "b")
  expect_identical(comValue(items, 2, 1), "c")
  expect_error(comValue(items, i = 2), class = "QuillServer_error_argument")
  plain <- comObject(methods = list(f = function() 1))
  err <- expect_error(comValue(plain), class = "COMError")
  expect_identical(err$name, "DISP_E_MEMBERNOTFOUND")
  comRelease(plain)
  comRelease(items)
})

test_that("variantArrays() without an argument asks and changes nothing", {
  old <- variantArrays(FALSE)
  on.exit(variantArrays(old))
  expect_false(variantArrays())
  expect_false(variantArrays())
  expect_false(variantArrays(TRUE))
  expect_true(variantArrays())
})
