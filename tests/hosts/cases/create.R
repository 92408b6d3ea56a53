# A class the script creates by name: each CreateObject runs the factory.
made <- 0L
registerServer("Budget.Calculator", function() {
  made <<- made + 1L
  comObject(methods = list(add = function(a, b) if (is.character(a)) paste0(a, b) else a + b,
                           total = function(values) sum(unlist(values))))
}, description = "Budget calculator")
server <- comObject(methods = list(made = function() made))
