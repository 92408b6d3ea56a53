# Matrices and arrays reach a script as arrays of as many dimensions, rows
# in dimension 1, and a script's array handed back unchanged keeps its shape.
server <- comObject(methods = list(
  m = function() matrix(1:6, 2),
  cube = function() array(1:24, c(2, 3, 4)),
  gaps = function() matrix(c(1.5, NA, 3.5, 4.5), 2),
  echo = function(x) x,
  received = function(x) paste0(typeof(x), " of ", length(x), ": ",
                                 paste(attr(x, "arrayDims"), collapse = "x"))))
