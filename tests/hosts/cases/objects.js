var c = server.Child;
host.Echo(typeof c, c.Name);
var o = server.Make("x");
host.Echo(o.Name, o.Shout());
host.Echo(server.NameOf(o));
for (var i = 1; i <= 3; i++) host.Echo(server.Make("item" + i).Name);
