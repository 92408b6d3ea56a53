// JScript passes values only.
var n = 5;
host.Echo(server.Twice(n), n);
host.Echo(server.Twice(21));
