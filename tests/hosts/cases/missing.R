# Missing values both ways: R's NA reaches a script as Null, and a script's
# Empty and Null inside an array reach R as NA.
server <- comObject(methods = list(
  flags = function() c(TRUE, NA, FALSE),
  nothing = function() NA,
  word = function() NA_character_,
  missingCount = function(values) sum(is.na(values)),
  kind = function(values) paste(typeof(values), length(values)),
  isNull = function(x) is.null(x)))
