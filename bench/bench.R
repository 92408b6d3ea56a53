# Timings of one run, as ratios, so that later work can be measured against
# them: a client's call through the library against calling the R function
# directly, and each conversion of large values against R copying them.
suppressMessages(library(QuillServer))

# Seconds per evaluation of expr, over n evaluations.
perCall <- function(expr, n) {
  expr <- substitute(expr)
  env <- parent.frame()
  gc()
  elapsed <- system.time(for (i in seq_len(n)) eval(expr, env))[["elapsed"]]
  elapsed / n
}

report <- function(what, seconds, baseline, against) {
  cat(sprintf("%-44s %10.1f us  %8.1f x %s\n", what, seconds * 1e6, seconds / baseline, against))
}

add <- function(x, y) x + y
envServer <- environmentServer(list(add = add))
objServer <- comObject(methods = list(add = add))

calls <- 2000
direct <- perCall(add(1, 2), calls * 10)
cat(sprintf("Calls (%d each), against add(1, 2) called directly: %.2f us\n", calls, direct * 1e6))
report("comCall on an environment server", perCall(comCall(envServer, "add", 1, 2), calls),
       direct, "direct")
report("comCall on a comObject server", perCall(comCall(objServer, "add", 1, 2), calls),
       direct, "direct")

n <- 1e5
doubles <- as.numeric(seq_len(n))
elements <- as.list(doubles)
doublesHeld <- rToVariant(doubles)
elementsHeld <- rToVariant(elements)
copyDoubles <- perCall(doubles + 0, 20)
copyElements <- perCall(lapply(elements, identity), 5)
cat(sprintf("\nConversions of %g elements, against R copying the value\n", n))
report("double vector to VARIANT", perCall(rToVariant(doubles), 5), copyDoubles, "copy")
report("VARIANT to double vector", perCall(variantToR(doublesHeld), 5), copyDoubles, "copy")
report("list to VARIANT", perCall(rToVariant(elements), 1), copyElements, "copy")
report("VARIANT to list", perCall(variantToR(elementsHeld), 1), copyElements, "copy")

invisible(comRelease(envServer))
invisible(comRelease(objServer))
