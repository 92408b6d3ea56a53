server <- comObject(
  properties = list(items = collection(list("a", "b", "c"))),
  enumerate = function() list(10L, 20L, 30L))
