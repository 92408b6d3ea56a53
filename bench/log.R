# L1: the cost of one trace line of the diagnostic log to the thread that
# writes it, by the path the conversions use: the time of a million lines,
# over a memcpy of their bytes as the yardstick. The library's flusher
# thread writes them out to the file meanwhile.
# L2: how long a line written after a quiet spell takes to be in the file.
# B1t-B4t: B1-B4 again with the step lines on (B1-B4 run with them off, the
# default).
local({
  lines <- 1e6L
  lineBytes <- nchar("Converting VARIANT to R 5\n", type = "bytes")
  benchMeasure("L1", "one trace line written to the log, ns", "ns", 100, TRUE, function() {
    old <- traceLog(TRUE)
    on.exit(traceLog(old))
    seconds <- .Call(native("R_benchTraceLines"), lines)
    copy <- .Call(native("R_benchMemcpy"), lineBytes * lines, 5L)
    list(figure = seconds / lines * 1e9,
         detail = sprintf("a memcpy of the same bytes %.1f ns a line", copy / lines * 1e9))
  })

  benchMeasure("L2", "a line after a quiet spell until it is in the file (the slowest of 5), ms", "ms", 100,
               TRUE, function() {
    old <- traceLog(TRUE)
    on.exit(traceLog(old))
    path <- logPath()
    delays <- vapply(1:5, function(i) {
      Sys.sleep(0.2)  # long enough for the flusher to go back to sleep
      before <- file.size(path)
      start <- Sys.time()
      .Call(native("R_benchTraceLines"), 1L)
      while (identical(file.size(path), before) && Sys.time() - start < 2) NULL
      as.numeric(Sys.time() - start, units = "secs") * 1000
    }, 0)
    list(figure = max(delays), detail = sprintf("median %.1f ms", stats::median(delays)))
  }, repeats = 3)
})

for (id in intersect(c("B1", "B2", "B3", "B4"), names(.measures))) local({
  measure <- .measures[[id]]
  benchMeasure(paste0(id, "t"), paste0(measure$what, ", step lines on"), measure$unit, measure$goal,
               measure$below, function() {
                 old <- traceLog(TRUE)
                 on.exit(traceLog(old))
                 measure$run()
               }, measure$repeats)
})
