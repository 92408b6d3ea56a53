var a = new VBArray(server.Numbers()).toArray();
host.Echo(a.length, a[0], a[2]);
var g = new VBArray(server.Grid());
host.Echo(g.dimensions(), g.ubound(1), g.ubound(2), g.getItem(1, 0), g.getItem(0, 2));
try {
  server.Total([1, 2, 3]);
} catch (e) {
  // A JScript array is an object of the engine's own, not a SAFEARRAY.
  host.Echo("script array: " + (e.number >>> 0).toString(16));
}
