server <- comObject(methods = list(
  sumArray = function(a) sum(unlist(a)),
  fill = byReference(function(a, n = 3) {
    value(a) <- as.list(6 + seq_len(n))
    invisible(NULL)
  }, "a")))
