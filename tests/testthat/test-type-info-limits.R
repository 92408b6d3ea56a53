# Counts that type information cannot describe are never wrapped: past the
# limits (one set of them, which the type-library writer shares) a
# definition is refused when it is made, or a positional kind is served
# without type information.

limits <- .Call(QuillServer:::R_typeInfoLimits)
manyFunctions <- function(n) setNames(rep(list(function() 1), n), paste0("m", seq_len(n)))
withParameters <- function(n) {
  f <- function() NULL
  formals(f) <- setNames(rep(alist(x = ), n), paste0("p", seq_len(n)))
  f
}
limitErrorOf <- function(code) tryCatch({
  force(code)
  NULL
}, QuillServer_error_limit = function(e) e)

test_that("the limits are those the documentation gives", {
  expect_identical(limits, list(members = 4096L, parameters = 2000L))
})

test_that("definitions at the limits are described whole, and one past them is refused naming the limit", {
  at <- limits$members
  wide <- limits$parameters
  cases <- list(
    list(label = "methods", make = function(n) comObject(methods = manyFunctions(n)), n = at,
         argument = "methods", message = sprintf("describes %d members: type information can describe at most %d", at + 1, at)),
    # A writable property is two members, its get and its put.
    list(label = "a property", make = function(n) comObject(methods = manyFunctions(n - 2), properties = list(p = 1)),
         n = at, argument = "methods", message = sprintf("describes %d members", at + 1)),
    list(label = "parameters", make = function(n) comObject(methods = list(wide = withParameters(n))), n = wide,
         argument = "methods", message = sprintf("gives \"wide\" %d parameters: type information can describe at most %d a member",
                                                 wide + 1, wide)),
    list(label = "events", make = function(n) comObject(events = setNames(rep(list(character()), n), paste0("e", seq_len(n)))),
         n = at, argument = "events", message = sprintf("describes %d members", at + 1)),
    list(label = "event parameters", make = function(n) comObject(events = list(wide = paste0("p", seq_len(n)))),
         n = wide, argument = "events", message = sprintf("gives \"wide\" %d parameters", wide + 1)),
    list(label = "declared members", n = at, argument = "members", message = sprintf("describes %d members", at + 1),
         make = function(n) definitionServer(function(id, flags, args, named) NULL, function(names) 1L,
                                             members = lapply(seq_len(n), function(i) list(name = paste0("m", i), id = i)))))
  for (case in cases) {
    server <- case$make(case$n)
    info <- comTypeInfo(server, events = case$argument == "events")
    if (grepl("parameters", case$label)) {
      expect_length(info$params[[1]], case$n)
    } else {
      expect_identical(nrow(info), as.integer(case$n), label = case$label)
    }
    comRelease(server)
    e <- limitErrorOf(case$make(case$n + 1))
    expect_s3_class(e, "QuillServer_error_argument")
    expect_identical(e$argument, case$argument, label = case$label)
    expect_match(conditionMessage(e), case$message, fixed = TRUE, label = case$label)
  }
})

test_that("a positional server past the limits is served without type information", {
  names <- c("identity", rep("nchar", limits$members))
  past <- functionServer(names)
  e <- tryCatch(comTypeInfo(past), QuillServer_error_argument = function(e) e)
  expect_match(conditionMessage(e), "offers no type information", fixed = TRUE)
  expect_identical(comCall(past, "identity", "kept"), "kept")
  comRelease(past)
  wide <- environmentServer(list(wide = withParameters(limits$parameters + 1), one = function() 1))
  expect_error(comTypeInfo(wide), "offers no type information")
  expect_equal(comCall(wide, "one"), 1)
  comRelease(wide)
  at <- functionServer(names[-1])
  expect_identical(nrow(comTypeInfo(at)), limits$members)
  comRelease(at)
})

test_that("the type-library writer takes a server at the limits", {
  skip_without_test_support()
  methods <- manyFunctions(limits$members - 1)
  methods$wide <- function(...) NULL
  formals(methods$wide) <- formals(withParameters(limits$parameters - 1))
  formals(methods$wide)$... <- quote(expr = )  # a vararg member's array is one more type
  server <- comObject(methods = methods, name = "QuillTest.Limits")
  on.exit(comRelease(server))
  path <- tempfile(fileext = ".tlb")
  on.exit(unlink(path), add = TRUE)
  written <- .Call(QuillServer:::R_writeTypeLibrary, server, path, QuillServer:::nameBasedClsid("QuillTest.Limits"),
                   QuillServer:::nameBasedLibid("QuillTest.Limits"), "QuillTest")
  expect_equal(written$status, 0)
  expect_true(file.size(path) > 0)
})
