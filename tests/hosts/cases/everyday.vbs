host.Echo server.Deposit(10)
server.Deposit 5, "gift"
host.Echo server.Balance
server.Owner = "Grace"
host.Echo server.Describe()
host.Echo server
host.Echo server.Scale(21)
host.Echo server.Scale(2, 10)
On Error Resume Next
server.Balance = 100
host.Echo "put read-only: " & Hex(Err.Number)
Err.Clear
host.Echo server.NoSuchMember
host.Echo "unknown name: " & Hex(Err.Number)
Err.Clear
server.Fail
host.Echo Hex(Err.Number), Err.Source, Err.Description
