# Missing values both ways: R's NA reaches a script as Null, a script's Null
# reaches R as NA alone too, and Empty and Null inside an array, mixed or
# not, as NA; Empty alone is nothing at all.
server <- comObject(methods = list(
  flags = function() c(TRUE, NA, FALSE),
  nothing = function() NA,
  word = function() NA_character_,
  missingCount = function(values) sum(is.na(values)),
  kind = function(values) paste(typeof(values), length(values)),
  isNull = function(x) is.null(x),
  isNA = function(x) identical(x, NA),
  echo = function(x) x))
