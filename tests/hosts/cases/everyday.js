host.Echo(server.Deposit(10));
server.Deposit(5, "gift");
host.Echo(server.Balance);
server.Owner = "Grace";
host.Echo(server.Describe());
host.Echo(server.Scale(21), server.Scale(2, 10));
try {
  server.Balance = 100;
} catch (e) {
  host.Echo("put read-only: " + (e.number >>> 0).toString(16));
}
try {
  host.Echo(server.NoSuchMember);
} catch (e) {
  host.Echo("unknown name: " + (e.number >>> 0).toString(16));
}
try {
  server.Fail();
} catch (e) {
  host.Echo((e.number >>> 0).toString(16), e.description);
}
