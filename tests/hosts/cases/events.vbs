Sub srv_Changed(value, label)
  host.Echo "Changed", value, label, "now", server.Current()
End Sub

Sub srv_Tick(n)
  host.Echo "Tick", n
  If n = 2 Then Err.Raise 5, "handler", "tick two fails"
End Sub

Sub bell_Rung(times)
  host.Echo "Rung", times, "nested count", server.Count(1)
End Sub

host.ConnectObject server, "srv_"
host.Echo "taken by", server.Set(3, "three")
host.Echo "ticks taken", server.Count(3)
host.Echo "unheard taken by", server.Quiet()
Set b = server.Bell()
host.ConnectObject b, "bell_"
host.Echo "rung taken by", b.Ring(2)
host.DisconnectObject server
host.Echo "after disconnect taken by", server.Set(4), "now", server.Current()
host.Echo "bell still taken by", b.Ring(1)
