# Objects handed back to the client: a property holding another server, a
# factory method whose children are destroyed once the client lets go and R
# has collected their handles, and an object passed back in.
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
    # A child lives while the client holds it or R holds the handle make()
    # returned; that handle is garbage once make() has returned, so R's
    # collection, run here, is what lets the released children go.
    counts = function() {
      gc()
      paste(made, "made", destroyed, "destroyed")
    }),
  properties = list(child = child))
