# Output arguments through a real call: a comObject method that asked for
# references writes a client's variable of every by-reference kind. The
# client's variables are variant(..., "VT_BYREF|...") storage, as VBA and
# script hosts pass them.

# A server whose method writes `x` into its argument, keeping what it read
# there first in `seen$before`.
writer <- function(x, seen = new.env()) {
  comObject(methods = list(put = byReference(function(target) {
    seen$before <- value(target)
    value(target) <- x
    NULL
  }, "target")))
}

# A value as it can be compared: a holder by what it holds.
comparable <- function(x) if (is(x, "VARIANT")) variantInfo(x) else x

# What the client's variable holds: the description of the last target.
lastTarget <- function(v) {
  info <- variantInfo(v)
  while (!is.null(info$target)) info <- info$target
  info
}
storedValue <- function(v) {
  info <- lastTarget(v)
  if (!is.null(info$elements)) return(sapply(info$elements, `[[`, "value"))
  info$value
}

writes <- list(
  list(type = "VT_I1", start = 1, write = -100, stored = -100L),
  list(type = "VT_I2", start = 5, write = 300L, stored = 300L),
  list(type = "VT_I2", start = 5, write = "12", stored = 12L),
  list(type = "VT_I2", start = 5, write = 2.5, stored = 2L),
  list(type = "VT_I4", start = 7L, write = 42L, stored = 42L),
  list(type = "VT_INT", start = 1, write = -9, stored = -9L),
  list(type = "VT_UI1", start = 1, write = 255, stored = 255L),
  list(type = "VT_UI2", start = 1, write = 65535, stored = 65535L),
  list(type = "VT_UI4", start = 1, write = 4294967295, stored = 4294967295),
  list(type = "VT_UINT", start = 1, write = 3L, stored = 3),
  list(type = "VT_I8", start = 1, write = 2^40, stored = 2^40),
  list(type = "VT_UI8", start = 1, write = 2^50, stored = 2^50),
  list(type = "VT_R4", start = 1, write = 0.5, stored = 0.5),
  list(type = "VT_R8", start = 1, write = 2.25, stored = 2.25),
  list(type = "VT_BOOL", start = FALSE, write = TRUE, stored = -1L),
  list(type = "VT_BSTR", start = "old", write = "new", stored = "new"),
  list(type = "VT_BSTR", start = "old", write = 12L, stored = "12"),
  list(type = "VT_CY", start = 1, write = 12.3456, stored = 12.3456),
  list(type = "VT_CY", start = 1, write = new("COMCurrency", 2.5), stored = 2.5),
  list(type = "VT_DATE", start = 1, write = new("COMDate", 38000), stored = 38000),
  list(type = "VT_DECIMAL", start = 1, write = 2.5, stored = 2.5),
  list(type = "VT_ERROR", start = 5, write = variant(7, "VT_ERROR"), stored = 7L),
  list(type = "VT_ARRAY|VT_I4", start = 1:2, write = c(5, 6, 7), stored = 5:7),
  list(type = "VT_ARRAY|VT_I4", start = 1:2, write = 9L, stored = 9L),
  list(type = "VT_ARRAY|VT_BSTR", start = c("a", "b"), write = c("x", "y", "z"),
       stored = c("x", "y", "z")),
  # A script host's variable takes the value whatever its type.
  list(type = "VT_VARIANT", start = 1L, write = "text", stored = "text", storedType = "VT_BSTR"),
  list(type = "VT_VARIANT", start = "old", write = c(1.5, 2), stored = c(1.5, 2),
       storedType = "VT_ARRAY|VT_R8"),
  list(type = "VT_VARIANT", start = "old", write = NULL, stored = NULL, storedType = "VT_EMPTY")
)

test_that("a method writes a client's variable of every by-reference type", {
  expectNoLeaks(local(for (case in writes) {
    type <- paste0("VT_BYREF|", case$type)
    label <- paste(type, deparse(case$write))
    v <- variant(case$start, type)
    seen <- new.env()
    obj <- writer(case$write, seen)
    # Types without an R form read as holders, with a warning.
    withoutStderr(withGcTorture(comCall(obj, "put", v)))
    comRelease(obj)
    # It read what a by-value argument of the variable's value gives.
    byValue <- if (case$type == "VT_VARIANT") rToVariant(case$start)
               else variant(case$start, case$type)
    expected <- withoutStderr(variantToR(byValue))
    expect_equal(comparable(seen$before), comparable(expected), label = label)
    expect_identical(storedValue(v), case$stored, label = label)
    storedType <- if (is.null(case$storedType)) case$type else case$storedType
    expect_identical(sub("^VT_BYREF[|]", "", lastTarget(v)$typeName), storedType, label = label)
  }))
})

test_that("chains are read and written through to the last target", {
  expectNoLeaks(local({
    # VBScript's fixed-size array: a variable holding a reference to it.
    fixed <- variant(variant(list(10, 20, 30), "VT_BYREF|VT_ARRAY|VT_VARIANT"),
                     "VT_BYREF|VT_VARIANT")
    info <- variantInfo(fixed)
    expect_identical(info$target$typeName, "VT_BYREF|VT_ARRAY|VT_VARIANT")
    expect_identical(info$target$dims, 3L)
    summer <- comObject(methods = list(sum = function(a) sum(a)))
    err <- stderrOf(total <- comCall(summer, "sum", fixed))
    expect_identical(total, 60)
    expect_identical(err, character())
    comRelease(summer)

    seen <- new.env()
    obj <- writer(c(1, 2), seen)
    comCall(obj, "put", fixed)
    comRelease(obj)
    expect_identical(seen$before, c(10, 20, 30))
    expect_identical(variantInfo(fixed)$target$typeName, "VT_BYREF|VT_ARRAY|VT_VARIANT")
    expect_identical(storedValue(fixed), c(1, 2))

    # A VBA Integer reached through two script variables.
    deep <- variant(variant(variant(5, "VT_BYREF|VT_I2"), "VT_BYREF|VT_VARIANT"),
                    "VT_BYREF|VT_VARIANT")
    obj <- writer(300, seen)
    comCall(obj, "put", deep)
    comRelease(obj)
    expect_identical(seen$before, 5L)
    expect_identical(lastTarget(deep)[c("typeName", "value")],
                     list(typeName = "VT_I2", value = 300L))
  }))
})

test_that("a value the variable cannot take is an error naming the argument", {
  refusals <- list(
    list(type = "VT_I2", start = 5, write = 1e6, error = "DISP_E_OVERFLOW"),
    list(type = "VT_UI1", start = 5, write = -1, error = "DISP_E_OVERFLOW"),
    list(type = "VT_I4", start = 5L, write = "abc", error = "DISP_E_TYPEMISMATCH"),
    list(type = "VT_DATE", start = 1, write = 1e10, error = "DISP_E_OVERFLOW"),
    list(type = "VT_BSTR", start = "kept", write = list(1, 2), error = "DISP_E_TYPEMISMATCH"),
    list(type = "VT_ARRAY|VT_I4", start = 1:2, write = c("a", "b"), error = "DISP_E_TYPEMISMATCH"),
    list(type = "VT_DISPATCH", start = variant(NULL, "VT_DISPATCH"), write = 5,
         error = "DISP_E_TYPEMISMATCH")
  )
  expectNoLeaks(local(for (case in refusals) {
    type <- paste0("VT_BYREF|", case$type)
    label <- paste(type, deparse(case$write)[1])
    v <- variant(case$start, type)
    before <- variantInfo(v)
    obj <- writer(case$write)
    e <- comErrorOf(withGcTorture(comCall(obj, "put", v)))
    comRelease(obj)
    expect_identical(e$status, hresult("DISP_E_EXCEPTION"), label = label)
    expect_match(e$description, paste0("Can't store that value in argument 'target', a ", type,
                                       " variable: ", case$error), fixed = TRUE, label = label)
    expect_identical(variantInfo(v), before, label = label)
  }))
})

test_that("interfaces written into a variable are counted, the old one released", {
  for (kind in list(c("VT_DISPATCH", "COMIDispatch"), c("VT_UNKNOWN", "COMUnknown"))) {
    old <- countingObject()
    new <- countingObject()
    v <- variant(referenceOf(old, kind[2]), paste0("VT_BYREF|", kind[1]))
    gc()
    oldRefs <- countsOf(old)[["refs"]]
    newRefs <- countsOf(new)[["refs"]]
    seen <- new.env()
    obj <- writer(referenceOf(new, kind[2]), seen)
    comCall(obj, "put", v)
    expect_s4_class(seen$before, kind[2])
    comRelease(obj)
    rm(seen)
    gc()
    expect_equal(countsOf(old)[["refs"]], oldRefs - 1, label = kind[1])
    expect_equal(countsOf(new)[["refs"]], newRefs + 1, label = kind[1])
    expect_identical(lastTarget(v)$typeName, kind[1])
    # NULL is the client's Nothing.
    obj <- writer(NULL)
    comCall(obj, "put", v)
    comRelease(obj)
    gc()
    expect_null(lastTarget(v)$pointer)
    expect_equal(countsOf(new)[["refs"]], newRefs, label = kind[1])
  }
})

test_that("one method serves script hosts and VBA, and others get plain values", {
  getTwo <- comObject(methods = list(
    getTwo = byReference(function(a, b) {
      value(a) <- 42L
      value(b) <- "two"
      invisible()
    }, "a", "b"),
    add = function(x, y) x + y))
  expectNoLeaks(local({
    # Dim a, b : server.GetTwo a, b
    a <- variant(variant(NULL, "VT_EMPTY"), "VT_BYREF|VT_VARIANT")
    b <- variant(variant(NULL, "VT_EMPTY"), "VT_BYREF|VT_VARIANT")
    comCall(getTwo, "getTwo", a, b)
    expect_identical(lastTarget(a)[c("typeName", "value")], list(typeName = "VT_I4", value = 42L))
    expect_identical(lastTarget(b)$value, "two")
    # Dim n As Long, s As String
    n <- variant(0L, "VT_BYREF|VT_I4")
    s <- variant("", "VT_BYREF|VT_BSTR")
    comCall(getTwo, "getTwo", b = s, a = n)
    expect_identical(storedValue(n), 42L)
    expect_identical(storedValue(s), "two")
    # A method that did not ask gets the values of every kind.
    expect_identical(comCall(getTwo, "add", variant(2, "VT_BYREF|VT_I2"),
                             variant(variant(3L, "VT_BYREF|VT_I4"), "VT_BYREF|VT_VARIANT")), 5L)
  }))
  comRelease(getTwo)
})

test_that("a reference is refused once the call has returned", {
  kept <- list()
  obj <- comObject(methods = list(keep = byReference(function(x) {
    kept[[length(kept) + 1]] <<- x
    NULL
  }, "x")))
  for (v in list(variant("a", "VT_BYREF|VT_BSTR"), variant(1L, "VT_BYREF|VT_VARIANT"),
                 variant(1:2, "VT_BYREF|VT_ARRAY|VT_I4")))
    comCall(obj, "keep", v)
  expect_length(kept, 3)
  for (ref in kept) {
    expect_error(value(ref), "no longer valid")
    expect_error(value(ref) <- 1L, "no longer valid")
  }
  comRelease(obj)
})

test_that("a method that asked for references serves callers that pass values", {
  obj <- comObject(methods = list(twice = byReference(function(x) {
    value(x) <- value(x) * 2
    value(x)
  }, "x")))
  on.exit(comRelease(obj))
  # server.Twice 5, server.Twice (x), and any call from JScript: the value
  # is doubled in the method's own copy, and the caller's stays as it was.
  expect_identical(comCall(obj, "twice", 5), 10)
  byValue <- variant(7L, "VT_I4")
  expect_identical(comCall(obj, "twice", byValue), 14)
  expect_identical(variantInfo(byValue)$value, 7L)
  # Dim x : x = 5 : server.Twice x
  variable <- variant(5L, "VT_BYREF|VT_VARIANT")
  expect_identical(comCall(obj, "twice", variable), 10)
  expect_identical(lastTarget(variable)$value, 10)
})

test_that("variant(NULL) by reference to a VARIANT is an empty variable a callee writes to", {
  out <- variant(NULL, "VT_BYREF|VT_VARIANT")
  expect_identical(variantInfo(out)$target$typeName, "VT_EMPTY")
  obj <- writer("filled")
  on.exit(comRelease(obj))
  comCall(obj, "put", out)
  expect_identical(lastTarget(out)$value, "filled")
  # Other by-reference types still give the null pointer a test may need.
  expect_null(variantInfo(variant(NULL, "VT_BYREF|VT_I4"))$target)
})
