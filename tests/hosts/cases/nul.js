try {
  server.Size("ab\u0000cd");
} catch (e) {
  host.Echo(e.message);
}
