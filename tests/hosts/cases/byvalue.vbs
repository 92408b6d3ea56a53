Dim n
n = 5
server.Twice (n)
host.Echo n
server.Twice 7
host.Echo server.Twice(21)
' Passed by reference, the variable is written.
r = server.Twice(n)
host.Echo r, n
