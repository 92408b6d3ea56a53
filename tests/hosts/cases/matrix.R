# A two-dimensional array, as a spreadsheet passes a range, into a server
# that receives R matrices: blank cells are NA.
server <- comObject(methods = list(
  shape = function(m) paste(dim(m), collapse = "x"),
  blanks = function(m) sum(is.na(m)),
  total = function(m) sum(m, na.rm = TRUE),
  kind = function(m) typeof(m),
  cell = function(m, i, j) m[[i, j]]), arrays = "matrix")
