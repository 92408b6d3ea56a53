m = CLng(-2147483647) - 1
host.Echo TypeName(m), m
host.Echo server.Describe(m)
r = server.Echo(m)
host.Echo TypeName(r), r
host.Echo server.Describe(Array(m, 1))
a = server.Echo(Array(m, 1))
host.Echo TypeName(a(0)), a(0), a(1)
' The variable is written back with the number it held.
server.Keep m
host.Echo TypeName(m), m
