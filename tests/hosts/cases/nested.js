var n = new VBArray(server.Nested()).toArray();
host.Echo(n.length, new VBArray(n[1]).toArray().join(" "));
host.Echo(server.Lengths(server.Nested()));
