a = server.Numbers()
host.Echo UBound(a), a(0), a(2)
For Each x In server.Words()
  host.Echo x
Next
g = server.Grid()
host.Echo UBound(g, 1), UBound(g, 2), g(0, 0), g(1, 0), g(0, 2), g(1, 2)
host.Echo server.Total(Array(1, 2, 3.5)), server.Count(Array())
