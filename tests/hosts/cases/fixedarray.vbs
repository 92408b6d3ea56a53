Dim a(2)
a(0) = 10 : a(1) = 20 : a(2) = 30
host.Echo server.SumArray(a)
Dim d
d = Array(1, 2, 3)
host.Echo server.SumArray(d)
server.Fill a
host.Echo a(0), a(1), a(2)
