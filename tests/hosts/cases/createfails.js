function tryCreate(progid) {
  try {
    new ActiveXObject(progid);
    host.Echo("created", progid);
  } catch (e) {
    host.Echo((e.number >>> 0).toString(16), e.message);
  }
}
tryCreate("Budget.Nowhere");
tryCreate("Budget.Broken");
host.Echo(server.Logged("Budget.Broken"));
