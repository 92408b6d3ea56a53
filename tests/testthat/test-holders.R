# Typed numbers both ways, and VARIANT holders with their heap copies.

createHolder <- function(kind) .Call(QuillServer:::R_createVariant, kind)
setHolder <- function(holder, value) .Call(QuillServer:::R_setVariant, holder, value, NULL)

test_that("currency, dates and decimals keep their COM type through R", {
  cases <- list(
    list(class = "COMCurrency", value = 12.3456, type = "VT_CY"),
    list(class = "COMCurrency", value = -0.5, type = "VT_CY"),
    list(class = "COMDate", value = 2.5, type = "VT_DATE"),
    list(class = "COMDate", value = 38000.75, type = "VT_DATE"),
    list(class = "COMDecimal", value = 2, type = "VT_DECIMAL"),
    list(class = "COMDecimal", value = -1.25, type = "VT_DECIMAL")
  )
  expectNoLeaks(local(for (case in cases) {
    label <- paste(case$class, case$value)
    inR <- withGcTorture(variantToR(variant(case$value, case$type)))
    expect_s4_class(inR, case$class)
    expect_equal(inR@.Data, case$value, label = label)
    back <- variantInfo(withGcTorture(rToVariant(inR)))
    expect_identical(back$typeName, case$type, label = label)
    expect_equal(back$value, case$value, label = label)
  }))
})

test_that("typed numbers are numbers in R", {
  price <- variantToR(variant(1.25, "VT_CY"))
  expect_equal(as.numeric(price * 2), 2.5)
  expect_identical(as.numeric(variantToR(variant(c(1.5, 2.5), "VT_ARRAY|VT_DATE"))), c(1.5, 2.5))
})

test_that("a status code becomes an HResult holding the code", {
  for (code in c(0, 1, -2147467259)) {
    value <- withGcTorture(variantToR(variant(code, "VT_HRESULT")))
    expect_s4_class(value, "HResult")
    expect_identical(value@.Data, code)
  }
})

test_that("holders take their class from their kind and start empty", {
  kinds <- list(list(kind = 6L, class = "CurrencyVARIANT"),
                list(kind = 7L, class = "DateVARIANT"),
                list(kind = 10L, class = "VARIANT"),
                list(kind = 0x10005L, class = "VARIANT", recorded = 5L))
  for (k in kinds) {
    holder <- withGcTorture(createHolder(k$kind))
    expect_identical(class(holder)[1], k$class)
    expect_identical(holder@kind, if (is.null(k$recorded)) k$kind else k$recorded)
    expect_identical(variantInfo(holder)$typeName, "VT_EMPTY")
  }
})

test_that("a holder's value is set by converting an R value into it", {
  expectNoLeaks({
    holder <- createHolder(8L)
    expect_true(setHolder(holder, "abc"))
    expect_identical(variantInfo(holder)$value, "abc")
    # The old value is let go of when a new one is set.
    expect_true(withGcTorture(setHolder(holder, c("x", "y"))))
    expect_identical(variantInfo(holder)$typeName, "VT_ARRAY|VT_BSTR")
    expect_true(setHolder(holder, 5L))
    expect_identical(variantToR(holder), 5L)
    rm(holder)
  })
  restored <- new("VARIANT", ref = new("externalptr"), kind = 0L)
  expect_error(setHolder(restored, 1),
               "Null VARIANT value passed to R_setVariant. Was this saved in another session\n",
               fixed = TRUE)
  expect_error(variantInfo(restored), "not valid (NULL)", fixed = TRUE)
})

test_that("a holder owns a copy: freeing it leaves the source alone", {
  object <- countingObject()
  source <- variant(list("kept", variant(referenceOf(object), "VT_DISPATCH")),
                    "VT_ARRAY|VT_VARIANT")
  before <- liveCounts()
  refs <- countsOf(object)[["refs"]]
  holder <- createHolder(12L)
  setHolder(holder, source)
  # The copy has its own array, its own string and its own count.
  grown <- liveCounts()
  expect_equal(grown[["safeArrays"]] - before[["safeArrays"]], 1)
  expect_equal(grown[["bstrs"]] - before[["bstrs"]], 1)
  expect_equal(countsOf(object)[["refs"]] - refs, 1)
  rm(holder)
  expect_equal(liveCounts(), before)
  expect_equal(countsOf(object)[["refs"]], refs)
  expect_identical(variantInfo(source)$elements[[1]]$value, "kept")
})

test_that("holders that R collects free their copies", {
  expectNoLeaks(local({
    made <- function(i) variantToR(variant(i, "VT_ERROR"))
    seen <- observe(lapply(1:20, made))
    holders <- seen$value
    expect_identical(seen$notices, rep("Unhandled conversion type 10", 20))
    expect_identical(vapply(holders, function(h) variantInfo(h)$value, 0L), 1:20)
    rm(holders)
  }))
})

# Holders of types R has no form for, as servers receive them (`received`)
# or as R code makes them, each with the VARIANT it must go back as.
typedHolders <- function() {
  made <- function(value) {
    holder <- createHolder(0L)
    setHolder(holder, value)
    holder
  }
  list(
    list(holder = withoutStderr(variantToR(variant(0x800A07FA, "VT_ERROR"))), type = "VT_ERROR",
         value = -2146826246L, received = TRUE, missingInArrays = TRUE),
    list(holder = withoutStderr(variantToR(variant(2^40 + 3, "VT_UI8"))), type = "VT_UI8",
         value = 2^40 + 3, received = TRUE),
    list(holder = made(variant(-2^40, "VT_I8")), type = "VT_I8", value = -2^40, received = FALSE),
    list(holder = made(variant(1.5, "VT_DECIMAL")), type = "VT_DECIMAL", value = 1.5,
         received = FALSE))
}

test_that("a holder sent back keeps its type and value, wherever it goes", {
  holders <- typedHolders()
  server <- comObject(
    methods = list(
      give = function(i) holders[[i]]$holder,
      inList = function(i) list(holders[[i]]$holder, "after"),
      store = function(i) cell <<- holders[[i]]$holder,
      write = byReference(function(target, i) value(target) <- holders[[i]]$holder, "target"),
      echo = function(x) x,
      first = function(items) items[[1]]),
    properties = list(cell = NULL))
  raw <- function(name, ...) comInvoke(server, comIDs(server, name), "method", rev(list(...)),
                                       raw = TRUE)$value
  cell <- function() variantInfo(comInvoke(server, comIDs(server, "cell"), "get", raw = TRUE)$value)
  byReference <- function(...) {
    target <- variant(variant(NULL, "VT_EMPTY"), "VT_BYREF|VT_VARIANT")
    raw("write", target, ...)
    variantInfo(target)$target
  }
  # What the server's own holder becomes, then what becomes of one the
  # client sent, echoed, stored, or taken from an array.
  routes <- list(
    result = function(i, h) variantInfo(raw("give", i)),
    "list element" = function(i, h) variantInfo(raw("inList", i))$elements[[1]],
    property = function(i, h) {
      comCall(server, "store", i)
      cell()
    },
    "by reference" = function(i, h) byReference(i),
    echoed = function(i, h) variantInfo(raw("echo", h)),
    "property put" = function(i, h) {
      comSet(server, "cell", .value = h)
      cell()
    },
    # Beside a string and a number, so that the array stays a list. In any
    # array, a #N/A is a missing value (test-convert-missing-values.R).
    "array element" = function(i, h) variantInfo(raw("first", variant(list(h, "x", 1), "VT_ARRAY|VT_VARIANT"))))
  clientRoutes <- c("echoed", "property put", "array element")
  expectNoLeaks(for (i in seq_along(holders)) {
    case <- holders[[i]]
    for (route in names(routes)) {
      if (route %in% clientRoutes && !case$received) next
      if (route == "array element" && isTRUE(case$missingInArrays)) next
      label <- paste(case$type, route)
      info <- withoutStderr(routes[[route]](i, case$holder))
      expect_identical(info$typeName, case$type, label = label)
      expect_equal(info$value, case$value, label = label)
    }
  })
  comRelease(server)
})

test_that("a VARIANT from a saved session is refused everywhere, never sent empty", {
  restoredHeld <- unserialize(serialize(variant(0x800A07FA, "VT_ERROR"), NULL))
  restoredHolder <- unserialize(serialize(typedHolders()[[1]]$holder, NULL))
  saved <- "from a saved session"
  server <- comObject(
    methods = list(
      echo = function(x) x,
      give = function(which) list(held = restoredHeld, holder = restoredHolder)[[which]],
      write = byReference(function(target, which) {
        value(target) <- list(held = restoredHeld, holder = restoredHolder)[[which]]
      }, "target")))
  for (which in c("held", "holder")) {
    restored <- list(held = restoredHeld, holder = restoredHolder)[[which]]
    uses <- list(
      variantInfo = function() variantInfo(restored),
      variantToR = function() variantToR(restored),
      rToVariant = function() rToVariant(restored),
      inList = function() rToVariant(list(1, restored)),
      argument = function() comCall(server, "echo", restored),
      result = function() comCall(server, "give", which),
      byReference = function() {
        comCall(server, "write", variant(variant(NULL, "VT_EMPTY"), "VT_BYREF|VT_VARIANT"), which)
      },
      asTarget = function() variant(restored, "VT_BYREF|VT_VARIANT"))
    for (use in names(uses)) {
      expect_error(uses[[use]](), saved, fixed = TRUE, label = paste(which, use))
    }
  }
  comRelease(server)
})
