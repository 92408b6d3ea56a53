# Reading back what the library wrote to its diagnostic log and to standard
# error while a piece of code ran, here or in a fresh R process.

quillLogPath <- function() file.path(Sys.getenv("QUILL_DRIVE_C"), "Quill.err")

# Length of a log's text: the file less the run of zero bytes that the
# mapping of a live (or killed) writer keeps at its end.
logTextLength <- function(path) {
  end <- file.size(path)
  if (is.na(end)) return(0)
  con <- file(path, "rb")
  on.exit(close(con))
  while (end > 0) {
    start <- max(0, end - 65536)
    seek(con, start)
    nonzero <- which(readBin(con, "raw", end - start) != as.raw(0))
    if (length(nonzero) > 0) return(start + max(nonzero))
    end <- start
  }
  0
}

# The lines of a log's text from byte `from` on.
logLinesFrom <- function(path, from = 0) {
  end <- logTextLength(path)
  if (end <= from) return(character())
  con <- file(path, "rb")
  on.exit(close(con))
  seek(con, from)
  strsplit(rawToChar(readBin(con, "raw", end - from)), "\n", fixed = TRUE)[[1]]
}

# The log lines written while `code` runs.
logLinesOf <- function(code) {
  path <- quillLogPath()
  before <- logTextLength(path)
  force(code)
  logLinesFrom(path, before)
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
