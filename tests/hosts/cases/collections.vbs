For Each item In server.Items
  host.Echo item
Next
For Each x In server
  host.Echo x
Next
host.Echo server.Items.Count, server.Items(1), server.Items.Item(3)
