# Members resolved when they are called: undeclared names reach the handler.
store <- list()
server <- comObject(
  methods = list(count = function() length(store)),
  dynamic = function(name, kind, args) {
    key <- tolower(name)
    if (key == "nothing") COMStop("No such member", "DISP_E_MEMBERNOTFOUND")
    if (kind == "put") {
      store[[key]] <<- args[[length(args)]]
      return(NULL)
    }
    if (!is.null(store[[key]])) return(store[[key]])
    paste0(name, "/", kind, "/", length(args))
  })
