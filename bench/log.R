# L1: the cost of one trace line of the diagnostic log, written by the path
# the conversions use, in the file when it is written: the time of a
# million lines, over a memcpy of their bytes as the yardstick.
local({
  lines <- 1e6L
  lineBytes <- nchar("Converting VARIANT to R 5\n", type = "bytes")
  benchMeasure("L1", "one trace line written to the log, ns", "ns", 100, TRUE, function() {
    seconds <- .Call(native("R_benchTraceLines"), lines)
    copy <- .Call(native("R_benchMemcpy"), lineBytes * lines, 5L)
    list(figure = seconds / lines * 1e9,
         detail = sprintf("a memcpy of the same bytes %.1f ns a line", copy / lines * 1e9))
  })
})
