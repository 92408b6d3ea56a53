host.Echo server.Describe(True), server.Describe(False)
host.Echo server.Describe(Empty), server.Describe(Null)
host.Echo server.Describe(#2024-01-15#)
host.Echo server.Describe(CCur("12.25"))
host.Echo server.Describe(CLng(7)), server.Describe(CByte(7)), server.Describe(7.5)
host.Echo server.Length("Ä€😀"), server.Unicode()
d = server.Day()
host.Echo TypeName(d), Year(d), Month(d), Day(d)
p = server.Price()
host.Echo TypeName(p), p * 2
y = server.Yes()
host.Echo TypeName(y), y
host.Echo IsEmpty(server.Nothing())
