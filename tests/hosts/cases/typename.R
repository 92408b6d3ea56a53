# TypeName() of objects made in R: the engine asks for their type
# information, which the host makes of what R's ITypeInfo says.
registerServer("QuillDemo.Calculator", function() {
  comObject(methods = list(add = function(a, b) a + b), name = "QuillDemo.Calculator")
})
server <- comObject(
  methods = list(child = function() comObject(properties = list(size = 1), name = "Shapes.Square"),
                 plain = function() definitionServer(function(id, flags, args, named) 1,
                                                     function(names) 1L)),
  name = "Budget.Sheet")
