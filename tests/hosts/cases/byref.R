# A method that writes its caller's variables, when the caller passed them
# by reference.
writeIfReference <- function(ref, x) {
  if (is(ref, "VARIANTReference")) value(ref) <- x
}
server <- comObject(methods = list(
  getTwo = byReference(function(a, b) {
    writeIfReference(a, 42L)
    writeIfReference(b, "forty-two")
    invisible(NULL)
  }, "a", "b"),
  twice = byReference(function(x) {
    if (is(x, "VARIANTReference")) writeIfReference(x, value(x) * 2)
    invisible(NULL)
  }, "x"),
  plain = function(x) x + 1))
