var calc = new ActiveXObject("Budget.Calculator");
host.Echo(calc.Add(1, 2));
host.Echo(calc.Add("budget ", 2024));
host.Echo(server.Made());
calc = null;
