# Runs `lines` as the script of an R that COM started: Rscript with the
# script, the switch LocalServer32 names and the one COM adds. Answers its
# output lines and exit status.
runAsStartedByCom <- function(lines) {
  script <- tempfile(fileext = ".R")
  drive <- tempfile("drive-c")
  dir.create(drive)
  on.exit(unlink(c(script, drive), recursive = TRUE))
  writeLines(c("suppressMessages(library(QuillServer))", lines), script)
  output <- suppressWarnings(system2(
    file.path(R.home("bin"), "Rscript"), c(shQuote(script), "/Automation", "-Embedding"),
    stdout = TRUE, stderr = TRUE,
    env = c(paste0("QUILL_LOG_DIR=", drive),
            paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))))
  list(output = output, status = attr(output, "status") %||% 0L)
}

# Script lines that register the class as a launch script does (the
# registration that started it, in an R that COM started): `reg`.
registerLaunchedLines <- c(
  "reg <- registerServer('Budget.Launched', function() comObject(methods = list(add = function(a, b) a + b)),",
  "                      launch = 'not read here.R')")

`%||%` <- function(a, b) if (is.null(a)) b else a
