server <- comObject(
  methods = list(greet = function(who) paste0("Hello, ", who, "!"),
                 add = function(x, y) x + y),
  properties = list(count = 3L))
