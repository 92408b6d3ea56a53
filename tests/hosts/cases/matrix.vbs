Dim m(1, 2)
m(0, 0) = 1.5 : m(1, 0) = 2.5 : m(0, 1) = 3.5 : m(1, 2) = 6.5
host.Echo server.Shape(m), server.Blanks(m), server.Total(m), server.Kind(m)
' Row 2, column 1 in R is m(1, 0): dimension 1 runs over the rows.
host.Echo server.Cell(m, 2, 1), server.Cell(m, 2, 3)
m(0, 2) = "text"
host.Echo server.Kind(m), server.Cell(m, 1, 3)
