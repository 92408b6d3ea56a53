# An account object as a user writes one: methods, properties (one read-only),
# a default member.
server <- comObject(
  methods = list(
    deposit = function(amount, note = "") {
      balance <<- balance + amount
      balance
    },
    describe = function() paste0(owner, ": ", format(balance)),
    scale = function(x, factor = 2) x * factor,
    fail = function() stop("boom")),
  properties = list(balance = 0, owner = "Ada"),
  readOnly = "balance",
  default = "owner")
