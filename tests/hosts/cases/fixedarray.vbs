' A fixed-size array is passed as a reference to the variable's array. A
' server that writes it replaces the array, of any size, and the variable
' then holds the server's array, which is no longer fixed.
Dim a(2)
a(0) = 10 : a(1) = 20 : a(2) = 30
host.Echo server.SumArray(a)
Dim d
d = Array(1, 2, 3)
host.Echo server.SumArray(d)
server.Fill a
host.Echo UBound(a), a(0), a(1), a(2)
server.Fill a, 5
host.Echo UBound(a), a(4)
On Error Resume Next
Dim f(1)
ReDim f(3)
host.Echo "fixed", Err.Number, UBound(f)
Err.Clear
ReDim a(6)
host.Echo "replaced", Err.Number, UBound(a)
