host.Echo(server.Deposit(10));
server.deposit(5);
host.Echo(server.Balance);
server.Owner = "Grace";
host.Echo(server.Describe());
try {
  server.Balance = 100;
} catch (e) {
  host.Echo("put read-only: " + (e.number >>> 0).toString(16));
}
try {
  server.Audit();
} catch (e) {
  host.Echo("private: " + (e.number >>> 0).toString(16));
}
