// JScript passes values, never its variables: nothing is written back.
var a = 1, b = 2;
server.GetTwo(a, b);
host.Echo(a, b);
host.Echo(server.Plain(1));
