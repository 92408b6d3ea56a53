server <- comObject(
  methods = list(
    outOfRange = function() COMStop("Out of range", 9L),
    fail = function() stop("boom"),
    returnsError = function() COMStop("Not found", 0x800A0035)),
  name = "Budget.Sheet")
