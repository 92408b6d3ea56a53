codes <- .Call(QuillServer:::R_createCOMErrorCodes)

# A 32-bit pattern written in hexadecimal, read as a signed integer.
signed32 <- function(hex) {
  x <- as.numeric(hex)
  ifelse(x >= 2^31, x - 2^32, x)
}

test_that("the code table has 243 distinct codes under distinct names, successes first", {
  expect_type(codes, "double")
  expect_length(codes, 243)
  expect_equal(anyDuplicated(names(codes)), 0L)
  expect_equal(anyDuplicated(unname(codes)), 0L)
  expect_true(all(codes[1:25] >= 0))
  expect_true(all(codes[26:243] < 0))
  expect_identical(comErrorCodes(), codes)
})

test_that("telling rows have their names and the platform's values in their places", {
  rows <- data.frame(
    index = c(0, 1, 22, 24, 25:34, 114, 183, 242),
    name = c("S_OK", "S_FALSE", "OLEOBJ_S_LAST", "VIEW_S_ALREADY_FROZEN",
             "E_UNEXPECTED", "E_NOTIMPL", "E_OUTOFMEMORY", "E_INVALIDARG", "E_NOINTERFACE",
             "E_POINTER", "E_HANDLE", "E_ABORT", "E_FAIL", "E_ACCESSDENIED",
             "MK_E_NO_NORMALIZED", "RPC_E_UNEXPECTED", "VIEW_E_DRAW"),
    code = c("0x00000000", "0x00000001", "0x0004018F", "0x00040140",
             "0x8000FFFF", "0x80004001", "0x8007000E", "0x80070057", "0x80004002",
             "0x80004003", "0x80070006", "0x80004004", "0x80004005", "0x80070005",
             "0x80080007", "0x8001FFFF", "0x80040140")
  )
  expect_identical(names(codes)[rows$index + 1], rows$name)
  expect_identical(unname(codes[rows$index + 1]), signed32(rows$code))
  expect_identical(codes[["E_FAIL"]], -2147467259)
  expect_identical(codes[["VIEW_E_DRAW"]], -2147221184)
})

test_that("a code with no system text is described by its name from the table", {
  # The real platform has system texts for many of these codes.
  skip_on_os("windows")
  expect_identical(QuillServer:::scodeString(-2147352560), "DISP_E_BADCALLEE")
  # Every row is found by its own code, including codes alike but for the severity bit.
  expect_identical(vapply(unname(codes), QuillServer:::scodeString, ""), names(codes))
})

test_that("a code may be given signed, as its unsigned pattern or as an integer", {
  skip_on_os("windows")
  cases <- list(
    list(hr = 0x80020010, text = "DISP_E_BADCALLEE"),
    list(hr = -2147352560L, text = "DISP_E_BADCALLEE"),
    list(hr = 1L, text = "S_FALSE"),
    list(hr = 0x8badf00d, text = "OLE error 0x8badf00d"),
    list(hr = -1951535091, text = "OLE error 0x8badf00d"),
    list(hr = NA_integer_, text = "OLE error 0x80000000")
  )
  for (case in cases)
    expect_identical(QuillServer:::scodeString(case$hr), case$text, info = format(case$hr))
})

test_that("an unknown code is shown as eight lower-case hexadecimal digits", {
  skip_on_os("windows")
  cases <- c("0x0000002A" = "OLE error 0x0000002a",
             "0x8004ABCD" = "OLE error 0x8004abcd",
             "0xFFFFFFFF" = "OLE error 0xffffffff")
  for (hex in names(cases))
    expect_identical(QuillServer:::scodeString(signed32(hex)), cases[[hex]], info = hex)
})

test_that("a value that is not one 32-bit code is refused", {
  for (bad in list("E_FAIL", NA_real_, 1.5, 2^32, -2^31 - 1, c(0, 1), numeric(), NULL))
    expect_error(QuillServer:::scodeString(bad), "one whole number", info = deparse(bad))
})
