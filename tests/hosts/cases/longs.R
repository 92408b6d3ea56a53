# The smallest 32-bit Long, whose bits are R's integer NA, reaches R as the
# number it is, alone, in an array and in a variable the method writes back.
server <- comObject(methods = list(
  describe = function(x) paste(typeof(x), paste(sprintf("%.0f", x), collapse = " ")),
  echo = function(x) x,
  keep = byReference(function(x) {
    value(x) <- value(x)
    invisible(NULL)
  }, "x")))
