# The cost of one trace line of the diagnostic log: the median of several
# runs of a million lines, each in the file when it is written.
Sys.setenv(QUILL_DRIVE_C = file.path(tempdir(), "bench-log"))
dir.create(Sys.getenv("QUILL_DRIVE_C"), showWarnings = FALSE)
suppressMessages(library(QuillServer))

lines <- 1e6
invisible(.Call(QuillServer:::R_benchTraceLines, 1000L))
seconds <- median(replicate(5, .Call(QuillServer:::R_benchTraceLines, as.integer(lines))))
nsPerLine <- seconds / lines * 1e9
cat(sprintf("%-44s %10.1f ns\n", "L1 one trace line written to the log", nsPerLine))
cat(sprintf("bench L1 %.1f\n", nsPerLine))
