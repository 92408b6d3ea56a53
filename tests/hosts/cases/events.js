function srv_Changed(value, label) {
  host.Echo("Changed", value, label, "now", server.Current());
}

function srv_Tick(n) {
  host.Echo("Tick", n);
  if (n == 2) throw new Error("tick two fails");
}

function bell_Rung(times) {
  host.Echo("Rung", times, "nested count", server.Count(1));
}

host.ConnectObject(server, "srv_");
host.Echo("taken by", server.Set(3, "three"));
host.Echo("ticks taken", server.Count(3));
host.Echo("unheard taken by", server.Quiet());
var b = server.Bell();
host.ConnectObject(b, "bell_");
host.Echo("rung taken by", b.Ring(2));
host.DisconnectObject(server);
host.Echo("after disconnect taken by", server.Set(4), "now", server.Current());
host.Echo("bell still taken by", b.Ring(1));
