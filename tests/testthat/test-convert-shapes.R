# Matrices and arrays keep their shape wherever a value travels (a result, a
# property, the R client's argument, a by-reference write), and the nested
# lists a client's array became go back as that array.

dates <- new("COMDate", c(45292, 45293.5))
dim(dates) <- c(1L, 2L)
# Each R array, with the element type and dimensions the client receives.
shapes <- list(
  list(x = matrix(1:6, 2), type = "VT_ARRAY|VT_I4", dims = c(2L, 3L)),
  list(x = matrix(c(1.5, 2.5, 3.5, 4.5), 2), type = "VT_ARRAY|VT_R8", dims = c(2L, 2L)),
  list(x = matrix(c(TRUE, FALSE, TRUE), 1), type = "VT_ARRAY|VT_BOOL", dims = c(1L, 3L)),
  list(x = matrix(c("a", "b", "c", "d", "e", "f"), 3), type = "VT_ARRAY|VT_BSTR", dims = c(3L, 2L)),
  # NA makes an array of VARIANTs, each NA a Null.
  list(x = matrix(c(1.5, NA, 3.5, 4.5), 2), type = "VT_ARRAY|VT_VARIANT", dims = c(2L, 2L)),
  list(x = matrix(list(1, "a", TRUE, 2L), 2), type = "VT_ARRAY|VT_VARIANT", dims = c(2L, 2L)),
  list(x = dates, type = "VT_ARRAY|VT_DATE", dims = c(1L, 2L)),
  list(x = array(1:24, c(2, 3, 4)), type = "VT_ARRAY|VT_I4", dims = c(2L, 3L, 4L)),
  list(x = matrix(numeric(0), 0, 2), type = "VT_ARRAY|VT_R8", dims = c(0L, 2L))
)

test_that("a matrix or array reaches the client as an array of its dimensions, every way", {
  seen <- NULL
  server <- comObject(
    methods = list(give = function(i) shapes[[i]]$x,
                   take = function(x) seen <<- x,
                   write = byReference(function(target, i) value(target) <- shapes[[i]]$x, "target")),
    properties = list(held = NULL), arrays = "matrix")
  on.exit(comRelease(server))
  raw <- function(name, kind, ...) comInvoke(server, comIDs(server, name), kind, rev(list(...)),
                                             raw = TRUE)$value
  routes <- list(
    result = function(i) variantInfo(raw("give", "method", i)),
    property = function(i) {
      comSet(server, "held", .value = shapes[[i]]$x)
      variantInfo(raw("held", "get"))
    },
    "by reference" = function(i) {
      target <- variant(variant(NULL, "VT_EMPTY"), "VT_BYREF|VT_VARIANT")
      raw("write", "method", target, i)
      variantInfo(target)$target
    })
  withArrays("matrix", expectNoLeaks(for (i in seq_along(shapes)) {
    shape <- shapes[[i]]
    label <- deparse(shape$x)[1]
    for (route in names(routes)) {
      info <- routes[[route]](i)
      expect_identical(info[c("typeName", "dims")], list(typeName = shape$type, dims = shape$dims),
                       label = paste(label, route))
      # Dimension 1 the rows: the elements in R's order.
      if (typeof(shape$x) %in% c("integer", "double", "character") && !is.object(shape$x) &&
          !anyNA(shape$x) && length(shape$x) > 0)
        expect_identical(unlist(elementValues(info)), as.vector(shape$x), label = paste(label, route))
    }
    # The R client's argument arrives as the same array, and so does the result.
    comCall(server, "take", shape$x)
    expect_identical(seen, shape$x, label = label)
    expect_identical(comCall(server, "give", i), shape$x, label = label)
  }))
})

test_that("script hosts get matrices as arrays of VARIANTs, and lower bounds are kept", {
  old <- variantArrays(TRUE)
  on.exit(variantArrays(old))
  info <- variantInfo(rToVariant(matrix(1:4, 2)))
  expect_identical(info[c("typeName", "dims")], list(typeName = "VT_ARRAY|VT_VARIANT", dims = c(2L, 2L)))
  expect_identical(elementTypes(info), rep("VT_I4", 4))
  ranged <- variantInfo(rToVariant(structure(array(1:8, c(2, 2, 2)), lbound = c(1L, 1L, 5L))))
  expect_identical(ranged$lbounds, c(1L, 1L, 5L))
})

test_that("a client's array handed back unchanged in the default shape goes back as that array", {
  server <- comObject(methods = list(echo = function(x) x,
                                     dropFirst = function(x) x[-1],
                                     column = function(x) x[[2]]))
  on.exit(comRelease(server))
  back <- function(name, v) variantInfo(comInvoke(server, comIDs(server, name), "method", list(v),
                                                  raw = TRUE)$value)
  sent <- list(
    variant(matrix(list(1L, 2L, 3L, 4L, 5L, "six"), 2), "VT_ARRAY|VT_VARIANT"),
    variant(matrix(1:6, 3), "VT_ARRAY|VT_I4", lbound = 1L),
    variant(array(as.list(1:24), c(2, 3, 4)), "VT_ARRAY|VT_VARIANT", lbound = c(0L, 1L, -2L)),
    variant(matrix(list(1.5, NULL), 1), "VT_ARRAY|VT_VARIANT"))
  expectNoLeaks(for (v in sent) {
    before <- variantInfo(v)
    label <- paste(before$dims, collapse = "x")
    after <- back("echo", v)
    expect_identical(after[c("typeName", "dims", "lbounds")],
                     list(typeName = "VT_ARRAY|VT_VARIANT", dims = before$dims, lbounds = before$lbounds),
                     label = label)
    # Each cell as it was, a blank cell now a Null.
    values <- lapply(before$elements, function(e) if (e$typeName == "VT_EMPTY") NULL else e$value)
    expect_identical(elementValues(after), values, label = label)
  })
  # Lists of another shape are the lists they are: arrays of arrays.
  v <- sent[[1]]
  expect_identical(back("dropFirst", v)[c("typeName", "dims")],
                   list(typeName = "VT_ARRAY|VT_VARIANT", dims = 2L))
  expect_identical(back("column", v)$dims, 2L)
})
