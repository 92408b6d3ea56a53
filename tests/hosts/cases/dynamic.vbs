host.Echo server.Anything(1, 2)
server.Colour = "red"
host.Echo server.COLOUR
host.Echo server.Count()
host.Echo server.Shade
On Error Resume Next
host.Echo server.Nothing
host.Echo "no such member: " & Hex(Err.Number)
