Set calc = CreateObject("Budget.Calculator")
host.Echo calc.Add(1, 2)
host.Echo calc.Total(Array(1, 2, 3.5))
host.Echo server.Made
Set calc = Nothing
