On Error Resume Next
x = server.ComplexNumber()
host.Echo "complex", Hex(Err.Number), Err.Description, IsEmpty(x)
Err.Clear
x = server.AFUNCTION()
host.Echo "function", Hex(Err.Number), IsEmpty(x)
Err.Clear
s = "" & server
host.Echo "default member", Hex(Err.Number), s = ""
Err.Clear
On Error GoTo 0
host.Echo "sub", server.Sub(10, 3), server.SUB(1, 2), server.fine()
