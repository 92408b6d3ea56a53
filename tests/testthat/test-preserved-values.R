# The list of R values kept from C++: each handle keeps its own value, and
# letting one go, in any order, leaves the others kept.

keepValues <- function(values) .Call(testRoutine("R_testKeepValues"), values)
keptValue <- function(keeper, i) .Call(testRoutine("R_testKeptValue"), keeper, i)
letGo <- function(keeper, i) .Call(testRoutine("R_testLetGo"), keeper, i)
moveKept <- function(keeper, from, to) .Call(testRoutine("R_testMoveKept"), keeper, from, to)
weakReference <- function(x) .Call(testRoutine("R_testWeakReference"), x)
reaches <- function(ref) !is.null(.Call(testRoutine("R_testWeakReferenceValue"), ref))

# Environments, so that a weak reference shows whether anything keeps them.
fresh <- function(n) lapply(seq_len(n), function(i) list2env(list(i = i)))

test_that("keeping and letting go in any order leave the other values kept, under torture", {
  keep <- testRoutine("R_testKeepValues")
  release <- testRoutine("R_testLetGo")
  orders <- list(1:6, 6:1, c(3, 1, 6, 2, 5, 4), c(2, 5, 1, 4, 3, 6))
  for (order in lapply(orders, as.integer)) {
    refs <- NULL
    keeper <- local({
      values <- fresh(6)[order]
      refs <<- lapply(values, weakReference)
      # Each cell is allocated with the collector running.
      gctorture(TRUE)
      keeper <- .Call(keep, values)
      gctorture(FALSE)
      keeper
    })
    for (k in seq_along(order)) {
      gctorture(TRUE)
      .Call(release, keeper, order[[k]])
      gctorture(FALSE)
      gc()
      kept <- setdiff(1:6, order[seq_len(k)])
      info <- paste("order", paste(order, collapse = " "), "after", k)
      expect_identical(vapply(refs, reaches, NA), 1:6 %in% kept, info = info)
      expect_identical(vapply(kept, function(i) keptValue(keeper, i)$i, 0L), order[kept], info = info)
      expect_null(keptValue(keeper, order[[k]]))
    }
  }
})

test_that("a moved value is kept by its new handle alone, and R NULL takes no cell", {
  refs <- NULL
  keeper <- local({
    values <- c(fresh(2), list(NULL))
    refs <<- lapply(values[1:2], weakReference)
    keepValues(values)
  })
  moveKept(keeper, 1, 2)
  gc()
  expect_null(keptValue(keeper, 1))
  expect_identical(keptValue(keeper, 2)$i, 1L)
  expect_true(reaches(refs[[1]]))
  # The value the second handle kept before is let go.
  expect_false(reaches(refs[[2]]))
  expect_null(keptValue(keeper, 3))
  letGo(keeper, 3)
  letGo(keeper, 2)
  gc()
  expect_false(reaches(refs[[1]]))
})

test_that("values still kept are let go when their holder is collected", {
  refs <- local({
    values <- fresh(3)
    keeper <- keepValues(values)
    letGo(keeper, 2)
    lapply(values, weakReference)
  })
  # The keeper's finalizer lets go of the rest, once a collection has found
  # it; the next collection takes them. A later list stays sound.
  gc()
  gc()
  expect_false(any(vapply(refs, reaches, NA)))
  keeper <- keepValues(fresh(2))
  gc()
  expect_identical(keptValue(keeper, 2)$i, 2L)
})
