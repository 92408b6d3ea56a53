host.Echo server.Pick(1, , 3)
host.Echo server.Pick(, 2)
host.Echo server.Pick()
