# What R CMD check does with the package (its examples, a session of tests)
# leaves nothing under the home directory: the log goes to a temporary folder.

test_that("the examples of every help page write nothing under the home directory", {
  home <- tempfile("home")
  dir.create(home)
  on.exit(unlink(home, recursive = TRUE))
  status <- inFreshProcess(c(
    "db <- tools::Rd_db('QuillServer')",
    "for (page in names(db)) {",
    "  script <- tempfile(fileext = '.R')",
    "  tools::Rd2ex(db[[page]], script)",
    "  if (file.exists(script)) source(script)",
    "}",
    "cat('examples done\\n')"),
    env = c(paste0("HOME=", home), "QUILL_LOG_DIR=", "XDG_STATE_HOME="),
    stdout = TRUE, stderr = TRUE)
  expect_true("examples done" %in% status, label = paste(status, collapse = "\n"))
  expect_identical(list.files(home, recursive = TRUE, all.files = TRUE), character())
})

test_that("without the examples' setting the log would go under the home directory", {
  # The check above is only worth something if the home directory is where
  # the log goes by default.
  home <- tempfile("home")
  dir.create(home)
  on.exit(unlink(home, recursive = TRUE))
  inFreshProcess("invisible(variantToR(variant(1L, 'VT_I4')))",
                 env = c(paste0("HOME=", home), "QUILL_LOG_DIR=", "XDG_STATE_HOME="), stderr = FALSE)
  expect_true(file.exists(file.path(home, ".local", "state", "QuillServer", "Quill.err")))
})
