try {
  server.OutOfRange();
} catch (e) {
  host.Echo(e.number, e.description);
}
try {
  server.Fail();
} catch (e) {
  host.Echo((e.number >>> 0).toString(16), e.description);
}
server.OutOfRange();
host.Echo("not reached");
