var a = new ActiveXObject("Budget.Counter");
var b = new ActiveXObject("Budget.Counter");
a.Bump();
a.Bump();
host.Echo(a.Count, b.Count, b.Bump());
a = null;
host.Echo(b.Bump(), server.Registered());
