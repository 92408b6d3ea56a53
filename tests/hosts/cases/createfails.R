# Creations that fail: a ProgID nobody registered, and a factory that stops.
# The script shows the error the engine gives, then the log line of the
# factory's failure.
registerServer("Budget.Broken", function() stop("the ledger is locked"))
server <- comObject(methods = list(logged = function(text) {
  lines <- readLines(logPath(), warn = FALSE, skipNul = TRUE)
  hits <- grep(text, lines, fixed = TRUE, value = TRUE)
  if (length(hits)) hits[[length(hits)]] else paste("nothing in the log about", text)
}))
