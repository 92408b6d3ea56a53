# Reading back what the library wrote to its diagnostic log and to standard
# error while a piece of code ran, here or in a fresh R process.

# The log of this process, every line written so far in it.
quillLogPath <- function() logPath()

# The lines of a log from byte `from` on.
logLinesFrom <- function(path, from = 0) {
  end <- file.size(path)
  if (is.na(end) || end <= from) return(character())
  con <- file(path, "rb")
  on.exit(close(con))
  seek(con, from)
  strsplit(rawToChar(readBin(con, "raw", end - from)), "\n", fixed = TRUE)[[1]]
}

# A process's first line in a log: who opened it, when, and with what.
firstLinePattern <- paste0("^Process [0-9]+ opened the log at ",
                           "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z ",
                           "\\(R [0-9.]+, QuillServer [0-9.]+\\)$")

# The lines of a log file but its processes' first lines; none when there
# is no file.
logLines <- function(path) {
  lines <- if (file.exists(path)) readLines(path, warn = FALSE) else character()
  lines[!grepl(firstLinePattern, lines)]
}

# The log lines written while `code` runs.
logLinesOf <- function(code) {
  before <- file.size(quillLogPath())
  force(code)
  logLinesFrom(quillLogPath(), if (is.na(before)) 0 else before)
}

# What the library wrote to standard error while `code` ran.
stderrOf <- function(code) {
  capture.output(invisible(force(code)), type = "message")
}

# Runs `lines` as a script in a fresh R process that has the package
# attached, with the environment variables `env` set as well; gives what
# system2 gives for the other arguments.
inFreshProcess <- function(lines, env = character(), ...) {
  script <- tempfile(fileext = ".R")
  # A process started without waiting reads its script later.
  if (!isFALSE(list(...)$wait)) on.exit(unlink(script))
  writeLines(c("suppressMessages(library(QuillServer))", lines), script)
  system2(file.path(R.home("bin"), "Rscript"), script, ...,
          env = c(env, paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))))
}
