# B9: a spreadsheet's range as R users hold it. A 1000 x 1000
# VT_ARRAY|VT_VARIANT of VT_R8 with one cell in ten blank (VT_EMPTY), read
# as a numeric matrix (options(QuillServer.arrays = "matrix")), blanks NA:
# the time per cell with the log on, and in a fresh R process the peak
# extra memory over the result's size, read as B8 reads it.

rangeScript <- '
suppressMessages(library(QuillServer))
cells <- as.list(as.numeric(seq_len(1e6)))
cells[seq(1, 1e6, by = 10)] <- list(NULL)
dim(cells) <- c(1000L, 1000L)
range <- twoDimensionalArray(cells)
rm(cells)
options(QuillServer.arrays = "matrix")
'

rangeCells <- local({
  env <- new.env()
  eval(parse(text = rangeScript), env)
  env$range
})
fromRange <- loopTimer(quote(variantToR(rangeCells)))

rangePeakScript <- paste0(rangeScript, '
status <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) * 1024
}
gc(); gc()
writeLines("5", "/proc/self/clear_refs")
before <- status("VmRSS")
result <- variantToR(range)
stopifnot(is.double(result), identical(dim(result), c(1000L, 1000L)), sum(is.na(result)) == 1e5)
cat((status("VmHWM") - before) / as.numeric(object.size(result)), "\n")
')

benchMeasure("B9", "1000 x 1000 VT_ARRAY|VT_VARIANT of VT_R8, blanks mixed in, -> numeric matrix, per cell",
             "us", 0.1, TRUE, function() {
               old <- options(QuillServer.arrays = "matrix")
               on.exit(options(old))
               perCell <- fromRange(1L) / 1e6 * 1e6
               script <- tempfile(fileext = ".R")
               writeLines(rangePeakScript, script)
               out <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE)
               peak <- as.numeric(trimws(tail(out, 1)))
               list(figure = perCell,
                    detail = sprintf("peak extra memory %.2fx the result, goal <= 2x%s", peak,
                                     if (peak <= 2) "" else " (not met)"))
             }, repeats = 3)
