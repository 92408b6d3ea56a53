n = server.Nested()
host.Echo UBound(n), UBound(n(0)), UBound(n(1)), n(1)(0)
host.Echo server.Lengths(Array(Array(1, 2), Array(3, 4, 5)))
host.Echo server.Lengths(server.Nested())
