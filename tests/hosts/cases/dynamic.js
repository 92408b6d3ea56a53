host.Echo(server.Anything(1, 2));
server.newProp = 1;
host.Echo(server.NEWPROP);
host.Echo(server.Count());
try {
  host.Echo(server.Nothing);
} catch (e) {
  host.Echo("no such member: " + (e.number >>> 0).toString(16));
}
