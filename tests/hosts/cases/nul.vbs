On Error Resume Next
host.Echo server.Size("abcd")
host.Echo server.Size("ab" & Chr(0) & "cd")
host.Echo Hex(Err.Number), Err.Description
