for (var e = new Enumerator(server.Items); !e.atEnd(); e.moveNext()) host.Echo(e.item());
for (var e = new Enumerator(server); !e.atEnd(); e.moveNext()) host.Echo(e.item());
host.Echo(server.Items.Count, server.Items(1));
