# B10: releasing many servers, which must cost the same for each however
# many there are: the time to release 16,000 over the time for 4,000
# (linear would be 4).
# M1: the memory of a live comObject() server of five methods, in bytes:
# the growth of R's heap (as gc() counts it) and of the C heap, over
# 100,000 servers.
local({
  add <- function(a, b) a + b
  releaseSeconds <- function(n) {
    servers <- lapply(seq_len(n), function(i) environmentServer(list(add = add)))
    gc()
    start <- Sys.time()
    for (server in servers) comRelease(server)
    as.numeric(Sys.time() - start, units = "secs")
  }
  benchMeasure("B10", "releasing 16,000 servers / releasing 4,000", "x", 6, TRUE, function() {
    few <- releaseSeconds(4000L)
    many <- releaseSeconds(16000L)
    list(figure = many / few, detail = sprintf("%.3f s against %.3f s", many, few))
  }, repeats = 3)

  rHeapBytes <- function() {
    used <- gc(full = TRUE)[, "used"]
    used[["Ncells"]] * .Machine$sizeof.pointer * 7 + used[["Vcells"]] * 8
  }
  heapBytes <- native("R_benchHeapBytes")
  methods <- list(a = add, b = add, c = add, d = add, e = add)
  benchMeasure("M1", "memory of one of 100,000 live comObject() servers of five methods, bytes",
               "bytes", NA, TRUE, function() {
    servers <- 100000L
    rBefore <- rHeapBytes()
    cBefore <- .Call(heapBytes)
    live <- lapply(seq_len(servers), function(i) comObject(methods = methods))
    rGrowth <- (rHeapBytes() - rBefore) / servers
    cGrowth <- (.Call(heapBytes) - cBefore) / servers
    invisible(lapply(live, comRelease))
    list(figure = rGrowth + cGrowth,
         detail = sprintf("R's heap %.0f, the C heap %.0f", rGrowth, cGrowth))
  }, repeats = 1)
})
