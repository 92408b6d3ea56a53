var m = new VBArray(server.M());
host.Echo(m.dimensions(), m.ubound(1), m.ubound(2), m.getItem(1, 0), m.getItem(0, 2));
var c = new VBArray(server.Cube());
host.Echo(c.dimensions(), c.getItem(1, 2, 3));
var e = new VBArray(server.Echo(server.M()));
host.Echo(e.dimensions(), e.getItem(1, 2));
