Set a = CreateObject("Budget.Counter")
Set b = CreateObject("Budget.Counter")
a.Bump
a.Bump
host.Echo a.Count, b.Count, b.Bump
Set a = Nothing
host.Echo b.Bump, server.Registered
