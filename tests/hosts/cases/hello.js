host.Echo(server.Greet("JScript"));
host.Echo(server.Add(1, 2.5));
server.Count = server.Count + 4;
host.Echo(server.Count);
