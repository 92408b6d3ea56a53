f = server.Flags()
host.Echo UBound(f), f(0), IsNull(f(1)), f(2)
host.Echo IsNull(server.Nothing()), IsNull(server.Word())
host.Echo server.MissingCount(Array(1.5, Empty, Null, 4.5)), server.Kind(Array(1.5, Empty, Null, 4.5))
host.Echo server.Kind(Array("a", Null)), server.Kind(Array(Empty, Null))
' Alone, Null and Empty are nothing at all.
host.Echo server.IsNull(Null), server.IsNull(Empty)
