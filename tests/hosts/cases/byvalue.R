# A method that asked for a reference, called by callers that pass values:
# it doubles its own copy, and the caller's variable is not written.
server <- comObject(methods = list(
  twice = byReference(function(x) {
    value(x) <- value(x) * 2
    value(x)
  }, "x")))
