host.Echo(server.Describe(true), server.Describe(null));
host.Echo(server.Describe(7), server.Describe(7.5));
host.Echo(server.Length("Ä€😀"), server.Unicode());
var d = new Date(server.Day());
host.Echo(d.getFullYear(), d.getMonth() + 1, d.getDate());
host.Echo(server.Price() * 2);
host.Echo(typeof server.Yes(), server.Yes());
host.Echo(typeof server.Nothing());
