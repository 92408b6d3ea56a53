# Values nested deeper than the converters follow end in an R error, which a
# client receives as DISP_E_EXCEPTION, never in a stack overflow.

maxDepth <- 1000L

# A list `depth` levels deep around the number 1.
deepList <- function(depth) {
  x <- 1
  for (i in seq_len(depth)) x <- list(x)
  x
}

# A VARIANT of `depth` arrays of one VARIANT each, around a VT_I4 7.
deepArray <- function(depth) .Call(testRoutine("R_testNestedArray"), as.integer(depth))

# A server whose method `take` answers "taken" and `give` returns `value`.
nestingServer <- function(value) {
  comObject(methods = list(take = function(x) "taken", give = function() value))
}

tooDeep <- "nested too deeply"

test_that("a 7000-deep value is refused in every direction", {
  list7000 <- deepList(7000)
  array7000 <- deepArray(7000)
  expectNoLeaks({
    expect_error(rToVariant(list7000), tooDeep)
    expect_error(variant(list7000, "VT_ARRAY|VT_VARIANT"), tooDeep)
    expect_error(twoDimensionalArray(matrix(list(list7000), 1)), tooDeep)
    expect_error(variantToR(array7000), tooDeep)
    expect_error(variantInfo(array7000), tooDeep)
    expect_error(variantToR(variant(array7000, "VT_BYREF|VT_VARIANT")), tooDeep)
  })
})

test_that("through a client call, too deep is DISP_E_EXCEPTION with the message", {
  obj <- nestingServer(deepList(7000))
  on.exit(comRelease(obj))
  array7000 <- deepArray(7000)
  expectNoLeaks(for (e in list(comErrorOf(comCall(obj, "give")),
                               comErrorOf(comCall(obj, "take", array7000)))) {
    expect_identical(e$status, hresult("DISP_E_EXCEPTION"))
    expect_match(e$description, tooDeep)
  })
  # The server still answers.
  expect_identical(comCall(obj, "take", 1), "taken")
})

test_that("the limit is exact, and a refusal leaves it where it was", {
  for (i in 1:3) {
    expect_error(rToVariant(deepList(maxDepth + 1L)), tooDeep)
    expect_error(variantToR(deepArray(maxDepth + 1L)), tooDeep)
  }
  # Each level of an array or list counts once. (Arrays of one number
  # flatten, level by level, to that number.)
  expect_identical(variantToR(deepArray(maxDepth)), 7L)
  expect_identical(variantToR(rToVariant(deepList(maxDepth))), 1)
  obj <- nestingServer(deepList(maxDepth))
  on.exit(comRelease(obj))
  expect_identical(comCall(obj, "take", deepArray(maxDepth)), "taken")
  expect_identical(comCall(obj, "give"), 1)
})

test_that("every dimension of an array counts as a level", {
  cube <- variant(array(1:8, rep(2L, 3)), "VT_ARRAY|VT_I4")
  expect_length(variantToR(cube), 2)
  many <- variant(array(5L, rep(1L, 65535)), "VT_ARRAY|VT_I4")
  expect_error(variantToR(many), tooDeep)
})

test_that("an array refused at the limit strands nothing it made", {
  # The arrays' elements are the level past the limit: refused after the
  # array exists, before anything is filled.
  atLimit <- function(inner) {
    for (i in seq_len(maxDepth)) inner <- list(inner)
    inner
  }
  matrixInside <- atLimit(matrix(list(1, 2), 1))
  listsInside <- atLimit(structure(list(list(1), list(2)), arrayDims = c(1L, 2L)))
  expectNoLeaks({
    expect_error(rToVariant(matrixInside), tooDeep)
    expect_error(rToVariant(listsInside), tooDeep)
  })
})
