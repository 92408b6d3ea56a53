server <- comObject(methods = list(
  describe = function(x) {
    kind <- if (is.null(x)) "NULL" else class(x)[1]
    paste(kind, if (is.null(x)) "" else format(unclass(x)))
  },
  length = function(s) nchar(s),
  unicode = function() "Gr\u00fc\u00dfe \u65e5\u672c \u20ac",
  day = function() new("COMDate", 45306),
  price = function() new("COMCurrency", 12.5),
  yes = function() TRUE,
  nothing = function() NULL))
