# A string holding a NUL has no R form: the call fails and says why.
server <- comObject(methods = list(size = function(text) nchar(text)))
