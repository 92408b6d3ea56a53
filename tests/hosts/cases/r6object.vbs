host.Echo server.Deposit(10)
server.deposit 5
host.Echo server.Balance
server.Owner = "Grace"
host.Echo server.Describe()
host.Echo TypeName(server)
On Error Resume Next
server.Balance = 100
host.Echo "put read-only: " & Hex(Err.Number)
Err.Clear
server.Audit
host.Echo "private: " & Hex(Err.Number)
