# Reading back what the library wrote to its diagnostic log and to standard
# error while a piece of code ran, here or in a fresh R process.

quillLogPath <- function() file.path(Sys.getenv("QUILL_DRIVE_C"), "Quill.err")

# The log lines written while `code` runs.
logLinesOf <- function(code) {
  path <- quillLogPath()
  before <- if (file.exists(path)) file.size(path) else 0
  force(code)
  if (!file.exists(path)) return(character())
  con <- file(path, "rb")
  on.exit(close(con))
  seek(con, before)
  text <- rawToChar(readBin(con, "raw", file.size(path) - before))
  if (!nzchar(text)) character() else strsplit(text, "\n", fixed = TRUE)[[1]]
}

# What the library wrote to the process's standard error stream while `code`
# ran (the C stream, which R's capture.output does not see).
stderrOf <- function(code) {
  QuillServer:::captureNativeStderr(code)
}

# Runs `lines` as a script in a fresh R process that has the package
# attached, with the environment variables `env` set as well; gives what
# system2 gives for the other arguments.
inFreshProcess <- function(lines, env = character(), ...) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c("suppressMessages(library(QuillServer))", lines), script)
  system2(file.path(R.home("bin"), "Rscript"), script, ...,
          env = c(env, paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))))
}
