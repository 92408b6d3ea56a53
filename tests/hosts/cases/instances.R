# Two objects of one class created by name: each has its own state, and one
# outlives the other.
registerServer("Budget.Counter", function() {
  comObject(methods = list(bump = function() {
    count <<- count + 1L
    count
  }), properties = list(count = 0L))
})
server <- comObject(methods = list(registered = function()
  paste(QuillServer:::registeredServers()$classes, collapse = " ")))
