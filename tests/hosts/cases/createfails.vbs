On Error Resume Next
Set x = CreateObject("Budget.Nowhere")
host.Echo Err.Number, Hex(Err.Number), Err.Description
Err.Clear
Set x = CreateObject("Budget.Broken")
host.Echo Err.Number, Hex(Err.Number), Err.Description
On Error GoTo 0
host.Echo server.Logged("Budget.Broken")
