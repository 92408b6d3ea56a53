# An omitted argument arrives missing, so the R default applies.
server <- comObject(methods = list(
  pick = function(a = "A", b = "B", c = "C") paste(a, b, c)))
