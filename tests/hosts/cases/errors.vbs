On Error Resume Next
server.OutOfRange
host.Echo Err.Number, Err.Source, Err.Description
Err.Clear
server.Fail
host.Echo Hex(Err.Number), Err.Source, Err.Description
Err.Clear
server.ReturnsError
host.Echo Hex(Err.Number), Err.Description
On Error GoTo 0
server.OutOfRange
host.Echo "not reached"
