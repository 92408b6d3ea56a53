# comObject(from = x): R6 and Reference Class objects served as they are.

accountClass <- function() {
  R6::R6Class("Account",
    public = list(
      owner = "Ada",
      initialize = function(balance = 0) private$balance_ <- balance,
      deposit = function(amount) {
        private$balance_ <- private$balance_ + amount
      },
      total = function() private$balance_
    ),
    private = list(balance_ = 0, limit_ = NULL, secret = function() "hidden"),
    active = list(
      balance = function() private$balance_,
      limit = function(value) {
        if (missing(value)) private$limit_ else private$limit_ <- value
      }
    )
  )
}

test_that("an R6 object's public methods, fields and active bindings are served; private ones are not", {
  skip_if_not_installed("R6")
  account <- accountClass()$new(10)
  obj <- comObject(from = account)
  info <- comTypeInfo(obj)
  described <- unique(info[, c("name", "kind")])
  expect_setequal(paste(described$name, described$kind),
                  c("deposit method", "total method", "balance get", "limit get", "limit put",
                    "owner get", "owner put"))
  expect_identical(attr(info, "typeName"), "Account")
  expect_identical(info$params[info$name == "deposit"][[1]], "amount")

  comCall(obj, "Deposit", 5)
  expect_identical(account$total(), 15)
  expect_identical(comGet(obj, "BALANCE"), 15)
  comSet(obj, "limit", .value = 100)
  expect_identical(account$limit, 100)
  comSet(obj, "owner", .value = "Grace")
  expect_identical(account$owner, "Grace")
  account$owner <- "Edsger"
  expect_identical(comGet(obj, "owner"), "Edsger")

  refused <- list(
    list(call = function() comSet(obj, "balance", .value = 1), name = "DISP_E_MEMBERNOTFOUND"),
    list(call = function() comCall(obj, "secret"), name = "DISP_E_UNKNOWNNAME"),
    list(call = function() comCall(obj, "clone"), name = "DISP_E_UNKNOWNNAME"),
    list(call = function() comCall(obj, "initialize"), name = "DISP_E_UNKNOWNNAME"))
  for (case in refused) {
    err <- expect_error(case$call(), class = "COMError")
    expect_identical(err$name, case$name)
  }
  comRelease(obj)
})

test_that("a Reference Class object's own methods and fields are served, fields keeping their class", {
  Counter <- suppressMessages(setRefClass("QuillTestCounter", fields = list(n = "numeric", label = "character"),
                         methods = list(add = function(k) {
                           n <<- n + k
                           invisible(.self)
                         })))
  counter <- suppressMessages(Counter$new(n = 1, label = "clicks"))
  obj <- comObject(from = counter)
  info <- comTypeInfo(obj)
  expect_setequal(unique(info$name), c("add", "n", "label"))
  expect_identical(attr(info, "typeName"), "QuillTestCounter")
  comCall(obj, "add", 2)
  expect_identical(counter$n, 3)
  comSet(obj, "N", .value = 10)
  expect_identical(counter$n, 10)
  err <- expect_error(comSet(obj, "n", .value = "ten"), class = "COMError")
  expect_match(conditionMessage(err), "should be from class")
  expect_identical(counter$n, 10)
  expect_error(comCall(obj, "copy"), class = "COMError")
  comRelease(obj)
})

test_that("from refuses what it cannot serve and does not mix with members", {
  skip_if_not_installed("R6")
  account <- accountClass()$new()
  expect_error(comObject(from = list(a = 1)), class = "QuillServer_error_argument")
  expect_error(comObject(methods = list(f = function() 1), from = account),
               class = "QuillServer_error_argument")
  named <- comObject(from = account, name = "Bank.Account2")
  expect_identical(attr(comTypeInfo(named), "typeName"), "Account2")
  comRelease(named)
})
