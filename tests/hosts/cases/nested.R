# Arrays of arrays keep their shape both ways.
server <- comObject(methods = list(
  nested = function() list(c(1, 2), c(3, 4, 5)),
  lengths = function(a) paste(vapply(a, length, 1L), collapse = ",")))
