m = server.M()
host.Echo UBound(m, 1), UBound(m, 2), m(0, 0), m(1, 0), m(0, 2), m(1, 2)
c = server.Cube()
host.Echo UBound(c, 1), UBound(c, 2), UBound(c, 3), c(1, 0, 0), c(0, 1, 0), c(1, 2, 3)
g = server.Gaps()
host.Echo g(0, 0), IsNull(g(1, 0)), g(1, 1)
' A range-like array into R and straight back.
Dim a(1, 2)
a(0, 0) = 1 : a(1, 0) = 2 : a(0, 1) = 3 : a(1, 1) = 4 : a(0, 2) = 5 : a(1, 2) = "six"
host.Echo server.Received(a)
e = server.Echo(a)
host.Echo UBound(e, 1), UBound(e, 2), e(0, 0), e(1, 0), e(0, 1), e(1, 2)
host.Echo UBound(server.Echo(server.M()), 2)
