# The package's functions that the library calls by name: each must be in
# the namespace and take the arguments the library passes, as its table of
# them says.

test_that("every callback the library names exists and takes the arguments it is given", {
  table <- QuillServer:::R_callbackSignatures
  signatures <- .Call(table)
  ns <- asNamespace("QuillServer")
  for (k in seq_along(signatures$name)) {
    name <- signatures$name[[k]]
    fun <- get0(name, envir = ns, inherits = FALSE, mode = "function")
    expect_true(is.function(fun), info = name)
    if (!is.function(fun)) next
    formals <- formals(args(fun))
    formalNames <- as.character(names(formals))
    positional <- signatures$positional[[k]]
    named <- signatures$named[[k]]
    expect_identical(formalNames[seq_along(positional)], positional, info = name)
    if (!is.na(named)) expect_true(named %in% formalNames, info = name)
    # What the library leaves out needs a default.
    rest <- formals[setdiff(formalNames, c(positional, named, "..."))]
    required <- vapply(rest, function(default) identical(default, quote(expr = )), NA)
    expect_false(any(required), info = name)
  }
})

test_that("contract.R holds exactly the callbacks", {
  signatures <- .Call(QuillServer:::R_callbackSignatures)
  source <- test_path("..", "..", "R", "contract.R")
  skip_if_not(file.exists(source), "the package's sources are not beside the tests")
  defined <- character()
  for (expr in parse(source, keep.source = FALSE)) {
    if (is.call(expr) && (identical(expr[[1]], as.name("<-")) || identical(expr[[1]], as.name("setGeneric"))))
      defined <- c(defined, as.character(expr[[2]]))
  }
  expect_setequal(defined, signatures$name)
})
