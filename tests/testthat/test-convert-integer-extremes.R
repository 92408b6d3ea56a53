# Every value of every integer width reaches R as the number it is: none
# may collide with R's integer NA, whose bits are those of the smallest
# 32-bit integer, -2147483648. Each width's extremes, in every place a value
# comes from: alone, in a typed array, in an array of VARIANTs, and as the
# target of a by-reference argument that the method reads and writes back.

extremes <- list(
  list(type = "VT_I1", value = -128, expect = -128L),
  list(type = "VT_I1", value = 127, expect = 127L),
  list(type = "VT_I2", value = -32768, expect = -32768L),
  list(type = "VT_I2", value = 32767, expect = 32767L),
  list(type = "VT_I4", value = -2147483648, expect = -2147483648),
  list(type = "VT_I4", value = 2147483647, expect = 2147483647L),
  list(type = "VT_INT", value = -2147483648, expect = -2147483648),
  list(type = "VT_INT", value = 2147483647, expect = 2147483647L),
  list(type = "VT_UI1", value = 255, expect = 255),
  list(type = "VT_UI2", value = 65535, expect = 65535),
  list(type = "VT_UI4", value = 4294967295, expect = 4294967295),
  list(type = "VT_UINT", value = 4294967295, expect = 4294967295),
  list(type = "VT_I8", value = -2^63, expect = -2^63),
  list(type = "VT_I8", value = 2^53, expect = 2^53)
)

# The expected vector of an array of the case's value and 1: one type for
# both, the case's.
withOne <- function(case) c(case$expect, if (is.integer(case$expect)) 1L else 1)

test_that("the extremes of every integer width reach R as themselves, alone and in arrays", {
  expectNoLeaks(local(for (case in extremes) {
    label <- paste(case$type, format(case$value, digits = 22))
    expect_identical(withGcTorture(variantToR(variant(case$value, case$type))), case$expect,
                     label = label)
    typed <- variant(c(case$value, 1), paste0("VT_ARRAY|", case$type))
    expect_identical(withGcTorture(variantToR(typed)), withOne(case), label = label)
    variants <- variant(list(variant(case$value, case$type), variant(1, case$type)),
                        "VT_ARRAY|VT_VARIANT")
    expect_identical(withGcTorture(variantToR(variants)), withOne(case), label = label)
  }))
})

test_that("the extremes make the round trip through a server and its client", {
  obj <- comObject(methods = list(echo = function(x) x))
  on.exit(comRelease(obj))
  for (case in extremes) {
    label <- paste(case$type, format(case$value, digits = 22))
    expect_identical(comCall(obj, "echo", variant(case$value, case$type)), case$expect,
                     label = label)
  }
  # What goes back to the client: the number, as a double where R holds it
  # as one.
  back <- variantInfo(rToVariant(variantToR(variant(-2147483648, "VT_I4"))))
  expect_identical(back[c("typeName", "value")], list(typeName = "VT_R8", value = -2147483648))
})

test_that("a by-reference variable at an extreme is read as itself and written back whole", {
  seen <- new.env()
  keeper <- comObject(methods = list(keep = byReference(function(target) {
    seen$read <- value(target)
    value(target) <- value(target)
    NULL
  }, "target")))
  on.exit(comRelease(keeper))
  expectNoLeaks(local(for (case in extremes) {
    label <- paste(case$type, format(case$value, digits = 22))
    v <- variant(case$value, paste0("VT_BYREF|", case$type))
    withGcTorture(comCall(keeper, "keep", v))
    expect_identical(seen$read, case$expect, label = label)
    info <- variantInfo(v)$target
    expect_identical(info$typeName, case$type, label = label)
    expect_equal(info$value, case$value, label = label)
  }))
  # Other servers' methods get references for VT_I4 variables too.
  v <- variant(-2147483648, "VT_BYREF|VT_I4")
  read <- variantToR(v, function(ref) {
    value(ref) <- value(ref)
    value(ref)
  })
  expect_identical(read, -2147483648)
  expect_identical(variantInfo(v)$target$value, -2147483648)
})

test_that("-2147483648 beside missing cells and in a matrix keeps its array numbers", {
  m <- -2147483648
  blankAndMin <- variant(list(variant(NULL, "VT_EMPTY"), variant(m, "VT_I4"), variant(7, "VT_I2")),
                         "VT_ARRAY|VT_VARIANT")
  expect_identical(withGcTorture(variantToR(blankAndMin)), c(NA, m, 7))
  grid <- matrix(c(m, 1, 2, 3), 2)
  withArrays("matrix", {
    expect_identical(variantToR(variant(grid, "VT_ARRAY|VT_I4")), grid)
    cells <- matrix(lapply(grid, variant, "VT_I4"), 2)
    expect_identical(variantToR(variant(cells, "VT_ARRAY|VT_VARIANT")), grid)
  })
  # Without it, an array of 32-bit integers stays an integer vector.
  expect_identical(variantToR(variant(c(-2147483647, 2147483647), "VT_ARRAY|VT_I4")),
                   c(-2147483647L, 2147483647L))
})

test_that("status codes and booleans at their extremes keep their values", {
  expect_identical(variantToR(variant(-2147483648, "VT_HRESULT")), new("HResult", -2147483648))
  held <- withoutStderr(variantToR(variant(-2147483648, "VT_ERROR")))
  expect_identical(variantInfo(held)$value, -2147483648)
  expect_identical(variantToR(variant(-32768, "VT_BOOL")), TRUE)
  expect_identical(variantToR(variant(c(-32768, 0), "VT_ARRAY|VT_BOOL")), c(TRUE, FALSE))
})
