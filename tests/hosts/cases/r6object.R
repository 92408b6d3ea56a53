# An R6 object served as it is: the script's puts change the object R holds.
Account <- R6::R6Class("Account",
  public = list(
    owner = "Ada",
    deposit = function(amount) {
      private$balance_ <- private$balance_ + amount
      private$balance_
    },
    describe = function() paste0(self$owner, ": ", format(private$balance_))),
  private = list(balance_ = 0, audit = function() "private"),
  active = list(balance = function() private$balance_))
account <- Account$new()
server <- comObject(from = account)
