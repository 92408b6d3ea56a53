Set c = server.Child
host.Echo TypeName(c), c.Name
Set o = server.Make("x")
host.Echo o.Name, o.Shout()
host.Echo server.NameOf(o)
Set o = Nothing
For i = 1 To 3
  Set p = server.Make("item" & i)
  host.Echo p.Name
Next
host.Echo server.Counts()
Set p = Nothing
host.Echo server.Counts()
