host.Echo server.Greet("VBScript")
host.Echo server.Add(1, 2)
server.Count = server.Count + 4
host.Echo server.Count
