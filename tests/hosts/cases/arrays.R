server <- comObject(methods = list(
  numbers = function() c(1.5, 2.5, 3.5),
  words = function() c("x", "y"),
  grid = function() twoDimensionalArray(matrix(1:6, nrow = 2)),
  total = function(a) sum(unlist(a)),
  count = function(a) length(a)))
