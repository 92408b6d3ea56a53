var m = -2147483647 - 1;
host.Echo(server.Describe(m));
var r = server.Echo(m);
host.Echo(typeof r, r);
