try { var x = server.complexNumber(); host.Echo("not reached", x); }
catch (e) { host.Echo("complex", (e.number >>> 0).toString(16), e.description); }
try { var f = server.aFunction(); host.Echo("not reached", f); }
catch (e) { host.Echo("function", (e.number >>> 0).toString(16)); }
try { var s = "" + server; host.Echo("not reached", s); }
catch (e) { host.Echo("default member", (e.number >>> 0).toString(16)); }
host.Echo("sub", server.Sub(10, 3), server.SUB(1, 2), server.fine());
