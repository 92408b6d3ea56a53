server <- comObject(methods = list(
  sumArray = function(a) sum(unlist(a)),
  fill = byReference(function(a) {
    value(a) <- list(7, 8, 9)
    invisible(NULL)
  }, "a")))
