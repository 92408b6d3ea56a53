# make bench: every measure of one run as a ratio or a per-element time,
# each the median of several repetitions, one line per measure ending with
# its figure, its spread and its goal, then one line per measure for machines
# ("bench B1 2.4"). The measures of other concerns live in bench/*.R beside
# this file, which add themselves with benchMeasure().
if (!nzchar(Sys.getenv("QUILL_LOG_DIR"))) {
  drive <- tempfile("quill-bench-")
  dir.create(drive)
  Sys.setenv(QUILL_LOG_DIR = drive)
}
suppressMessages(library(QuillServer))
native <- function(name) getFromNamespace(name, "QuillServer")

.measures <- list()

# A measure: run() gives list(figure = one number, detail = text or NULL)
# for one repetition; the median figure over `repeats` is reported, with
# the smallest and the largest. goal is the figure's bound (NA for a
# figure without one), `below` TRUE when the figure must not exceed it.
benchMeasure <- function(id, what, unit, goal, below, run, repeats = 5) {
  .measures[[id]] <<- list(id = id, what = what, unit = unit, goal = goal, below = below,
                           run = run, repeats = repeats)
}

# A function timing n evaluations of expr in a compiled loop, so that the
# loop costs the same few nanoseconds for every expression timed.
loopTimer <- function(expr, env = parent.frame()) {
  loop <- eval(bquote(function(n) {
    for (i in seq_len(n)) .(expr)
    NULL
  }), env)
  loop <- compiler::cmpfun(loop)
  function(n) {
    if (n > 1) loop(1L)  # a warm-up, where one run is short
    gc()
    # Not system.time(): it counts whole milliseconds, longer than one
    # conversion of a million elements takes.
    start <- Sys.time()
    loop(n)
    as.numeric(Sys.time() - start, units = "secs") / n
  }
}

formatFigure <- function(x, unit) {
  switch(unit,
         "x" = sprintf("%.2fx", x),
         "%" = sprintf("%.3g%%", 100 * x),
         "us" = sprintf("%.3f us", x),
         "bytes" = sprintf("%.0f bytes", x),
         sprintf("%.3g %s", x, unit))
}

# ---- B1-B3: a native client's Invoke against the bare R call ------------

# Each Invoke is set against the R call it becomes, evaluated bare from C:
# add(a, b) for the environment server and the comObject() method, the
# definition's own invoke(id, flags, args, named) for the definition-list
# server, whose R code is all of that function.
add <- function(a, b) a + b
bareCall <- quote(add(1L, 2L))
calls <- 20000L

definitionInvoke <- function(id, flags, args, named) add(args[[2]], args[[1]])
bareDefinitionCall <- as.call(list(quote(definitionInvoke), 0L, c(TRUE, FALSE, FALSE, FALSE),
                                   list(2L, 1L), NULL))
envServer <- environmentServer(list(add = add))
definition <- definitionServer(
  invoke = definitionInvoke,
  lookup = function(names) if (tolower(names[1]) == "add") 0L else -1L)
objServer <- comObject(methods = list(add = add))

# One repetition: the ratio of Invoke to the bare call, measured together,
# with R serving as comServe() does, or (`serving` FALSE) for a call that
# arrives outside it, while R sits at its prompt, which must set up the
# logging of the server's warnings itself.
invokeRatio <- function(server, dispid, bare = bareCall, serving = TRUE) {
  function() {
    timing <- if (serving) {
      servingForeignClients(.Call(native("R_benchInvoke"), server, dispid, bare, calls, TRUE))
    } else {
      .Call(native("R_benchInvoke"), server, dispid, bare, calls, FALSE)
    }
    list(figure = timing[1] / timing[2],
         detail = sprintf("%.2f us against %.2f us", timing[1] * 1e6, timing[2] * 1e6))
  }
}
servingForeignClients <- native("servingForeignClients")

benchMeasure("B1", "native Invoke of add(a, b), environment server, / bare R call", "x",
             3, TRUE, invokeRatio(envServer, comIDs(envServer, "add")))
benchMeasure("B2", "native Invoke of add(a, b), definition-list server, / bare invoke call", "x",
             3, TRUE, invokeRatio(definition, comIDs(definition, "add"), bareDefinitionCall))
benchMeasure("B3", "native Invoke of add(a, b), comObject() method, / bare R call", "x",
             4, TRUE, invokeRatio(objServer, comIDs(objServer, "add")))
benchMeasure("B1o", "B1 for a call outside comServe(), R at its prompt", "x",
             2.5, TRUE, invokeRatio(envServer, comIDs(envServer, "add"), serving = FALSE))
benchMeasure("B2o", "B2 for a call outside comServe(), R at its prompt", "x",
             2.5, TRUE, invokeRatio(definition, comIDs(definition, "add"), bareDefinitionCall,
                                  serving = FALSE))
benchMeasure("B3o", "B3 for a call outside comServe(), R at its prompt", "x",
             2.5, TRUE, invokeRatio(objServer, comIDs(objServer, "add"), serving = FALSE))

# ---- B4: the R client against calling the function from R ---------------

direct <- loopTimer(quote(add(1, 2)))
viaEnv <- loopTimer(quote(comCall(envServer, "add", 1, 2)))
viaObj <- loopTimer(quote(comCall(objServer, "Add", 1, 2)))
benchMeasure("B4", "comCall(obj, \"Add\", 1, 2) / add(1, 2) from R (the slower server)", "x",
             6, TRUE, function() {
               bare <- direct(calls * 5L)
               env <- viaEnv(calls) / bare
               obj <- viaObj(calls) / bare
               list(figure = max(env, obj),
                    detail = sprintf("environment %.1fx, comObject %.1fx", env, obj))
             })

# ---- B5-B7: bulk conversions ---------------------------------------------

million <- as.numeric(seq_len(1e6))
millionHeld <- rToVariant(million)
bytes <- 8 * length(million)
toArray <- loopTimer(quote(rToVariant(million)))
fromArray <- loopTimer(quote(variantToR(millionHeld)))
# R's own copy of the vector, which pays for new memory as a conversion
# does: the bound that the making of the result sets.
rCopy <- loopTimer(quote(million + 0))
benchMeasure("B5", "1e6 doubles <-> VT_ARRAY|VT_R8, share of memcpy bandwidth (the slower way)",
             "%", 0.5, FALSE, function() {
               copy <- .Call(native("R_benchMemcpy"), bytes, 9L)
               to <- copy / toArray(3L)
               back <- copy / fromArray(1L)
               own <- copy / rCopy(1L)
               list(figure = min(to, back),
                    detail = sprintf("to %.0f%%, back %.0f%%; R's own million + 0 %.0f%%",
                                     100 * to, 100 * back, 100 * own))
             })

oneElementDoubles <- as.list(as.numeric(seq_len(1e5)))
toVariantArray <- loopTimer(quote(rToVariant(oneElementDoubles)))
benchMeasure("B6", "list of 1e5 one-element doubles -> VT_ARRAY|VT_VARIANT, per element", "us",
             0.3, TRUE, function() list(figure = toVariantArray(1L) / 1e5 * 1e6, detail = NULL))

rangeHeld <- rToVariant(as.list(million))
fromVariantArray <- loopTimer(quote(variantToR(rangeHeld)))
benchMeasure("B7", "VT_ARRAY|VT_VARIANT of 1e6 VT_R8 -> R, per element, log on", "us",
             0.5, TRUE, function() list(figure = fromVariantArray(1L) / 1e6 * 1e6, detail = NULL),
             repeats = 3)

# ---- B8: peak memory of the conversions ----------------------------------

# Each repetition runs the conversions of B5 and B7 in a fresh R process,
# which builds its input, resets the kernel's peak resident size
# (/proc/self/clear_refs), converts, and reads the peak (VmHWM) back: the
# peak above the resident size before the conversion, over the size of the
# result, is the conversion's extra memory as the system saw it, whatever
# allocated it (R, the platform layer, the C library).
peakScript <- '
suppressMessages(library(QuillServer))
status <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) * 1024
}
peakOver <- function(convert, resultBytes) {
  gc(); gc()
  writeLines("5", "/proc/self/clear_refs")
  before <- status("VmRSS")
  result <- convert()
  (status("VmHWM") - before) / resultBytes(result)
}
x <- as.numeric(seq_len(1e6))
held <- rToVariant(x)
range <- rToVariant(as.list(x))
rBytes <- function(r) as.numeric(object.size(r))
cat(peakOver(function() rToVariant(x), function(r) 8 * length(x)),
    peakOver(function() variantToR(held), rBytes),
    peakOver(function() variantToR(range), rBytes), "\n")
'
benchMeasure("B8", "peak extra memory converting B5 and B7 / result size (the largest)", "x",
             2, TRUE, function() {
               script <- tempfile(fileext = ".R")
               writeLines(peakScript, script)
               out <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE)
               ratios <- as.numeric(strsplit(trimws(tail(out, 1)), " +")[[1]])
               list(figure = max(ratios),
                    detail = sprintf("to R8 array %.2f, back %.2f, VARIANT array to R %.2f",
                                     ratios[1], ratios[2], ratios[3]))
             }, repeats = 3)

# ---- the measures of other concerns, then the run -------------------------

benchDir <- local({
  arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
  if (length(arg)) dirname(sub("^--file=", "", arg[1])) else "bench"
})
for (file in setdiff(list.files(benchDir, pattern = "\\.R$", full.names = TRUE),
                     file.path(benchDir, "bench.R")))
  source(file, local = TRUE)

# QUILL_BENCH="B1,B4" runs only those measures.
only <- strsplit(Sys.getenv("QUILL_BENCH"), ",")[[1]]
if (length(only)) .measures <- .measures[intersect(names(.measures), only)]

figures <- c()
for (m in .measures) {
  runs <- lapply(seq_len(m$repeats), function(i) m$run())
  values <- vapply(runs, `[[`, 0, "figure")
  figure <- stats::median(values)
  middle <- runs[[order(values)[ceiling(length(values) / 2)]]]
  goal <- if (is.na(m$goal)) {
    "no goal"
  } else {
    met <- if (m$below) figure <= m$goal else figure >= m$goal
    sprintf("goal %s %s%s", if (m$below) "<=" else ">=", formatFigure(m$goal, m$unit),
            if (met) "" else "   (not met)")
  }
  cat(sprintf("%-4s %s%s\n       %s (min %s, max %s of %d)   %s\n", m$id, m$what,
              if (is.null(middle$detail)) "" else paste0(" [", middle$detail, "]"),
              formatFigure(figure, m$unit), formatFigure(min(values), m$unit),
              formatFigure(max(values), m$unit), length(values), goal))
  figures[m$id] <- figure
}
cat("\n")
for (id in names(figures)) cat(sprintf("bench %s %.4g\n", id, figures[[id]]))

invisible(lapply(list(envServer, definition, objServer), comRelease))
