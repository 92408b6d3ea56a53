# Objects handed back to the client: a property holding another server, a
# factory method whose children are destroyed when the client lets go, and
# an object passed back in.
made <- 0L
destroyed <- 0L
child <- comObject(properties = list(name = "child"))
server <- comObject(
  methods = list(
    make = function(name) {
      made <<- made + 1L
      comObject(properties = list(name = name),
                methods = list(shout = function() toupper(name)),
                destroy = function() destroyed <<- destroyed + 1L)
    },
    nameOf = function(obj) comGet(obj, "Name"),
    counts = function() paste(made, "made", destroyed, "destroyed")),
  properties = list(child = child))
