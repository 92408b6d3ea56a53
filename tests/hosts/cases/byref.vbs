Dim a, b, n
server.GetTwo a, b
host.Echo a, TypeName(a), b, TypeName(b)
n = 21
server.Twice n
host.Echo n
n = 1
host.Echo server.Plain(n), n
' Parenthesised, the argument is a value: the variable is not written.
n = 5
server.Twice (n)
host.Echo n
