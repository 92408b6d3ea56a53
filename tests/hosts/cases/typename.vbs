host.Echo TypeName(server)
Set child = server.Child()
host.Echo TypeName(child)
Set plain = server.Plain()
host.Echo TypeName(plain)
Set calc = CreateObject("QuillDemo.Calculator")
host.Echo TypeName(calc)
host.Echo calc.Add(2, 3)
Set calc = Nothing
