var f = new VBArray(server.Flags()).toArray();
host.Echo(f.length, f[0], f[1] === null, f[2]);
host.Echo(server.Nothing() === null, server.Word() === null);
host.Echo(server.IsNA(null), server.IsNull(null), server.IsNull(undefined));
host.Echo(server.Echo(null) === null);
