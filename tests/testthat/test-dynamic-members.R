# comObject(dynamic =): members no definition declares, resolved when called.

# A server that records what its handler sees and keeps put values.
recordingServer <- function() {
  calls <- list()
  values <- list()
  handler <- function(name, kind, args) {
    calls[[length(calls) + 1L]] <<- list(name = name, kind = kind, args = args)
    key <- tolower(name)
    if (key == "missing") COMStop("No such member", "DISP_E_MEMBERNOTFOUND")
    if (kind == "put") values[[key]] <<- args[[length(args)]]
    else if (!is.null(values[[key]])) values[[key]]
    else paste(name, kind, length(args))
  }
  obj <- comObject(methods = list(add = function(a, b) a + b), properties = list(size = 1),
                   dynamic = handler)
  list(obj = obj, calls = function() calls)
}

test_that("undeclared names get stable identifiers, the same in any letter case, apart from declared ones", {
  server <- recordingServer()
  obj <- server$obj
  first <- comIDs(obj, "Colour")
  expect_identical(comIDs(obj, "COLOUR"), first)
  expect_identical(comIDs(obj, "colour"), first)
  other <- comIDs(obj, "Shade")
  expect_false(identical(other, first))
  expect_true(all(c(first, other) >= 268435456L))
  expect_identical(comIDs(obj, "add"), 1L)
  expect_identical(comIDs(obj, "Size"), 2L)
  # A dynamic member takes no named arguments.
  err <- expect_error(comCall(obj, "Colour", x = 1), class = "COMError")
  expect_identical(err$name, "DISP_E_UNKNOWNNAME")
  comRelease(obj)
})

test_that("calls, gets and puts reach the handler with the first-asked name, the kind and the client's order", {
  server <- recordingServer()
  obj <- server$obj
  cases <- list(
    list(run = function() comCall(obj, "Paint", 1, "b"), name = "Paint", kind = "method", args = list(1, "b")),
    list(run = function() comGet(obj, "PAINT"), name = "Paint", kind = "get", args = list()),
    list(run = function() comInvoke(obj, comIDs(obj, "paint"), "get", list(2)), name = "Paint", kind = "get",
         args = list(2)),
    list(run = function() comInvoke(obj, comIDs(obj, "paint"), "method"), name = "Paint", kind = "method",
         args = list()),
    list(run = function() comSet(obj, "Tone", 7, .value = "dark"), name = "Tone", kind = "put",
         args = list(7, "dark")))
  for (case in cases) {
    case$run()
    seen <- server$calls()[[length(server$calls())]]
    expect_identical(seen, case[c("name", "kind", "args")], label = paste(case$name, case$kind))
  }
  expect_identical(comCall(obj, "Paint", 1, 2), "Paint method 2")
  expect_identical(comGet(obj, "tone"), "dark")
  comRelease(obj)
})

test_that("declared members win, and the handler can say there is no such member", {
  server <- recordingServer()
  obj <- server$obj
  expect_identical(comCall(obj, "ADD", 1, 2), 3)
  expect_identical(comGet(obj, "size"), 1)
  expect_length(server$calls(), 0L)
  err <- expect_error(comCall(obj, "Missing"), class = "COMError")
  expect_identical(err$name, "DISP_E_MEMBERNOTFOUND")
  # An identifier in the dynamic range that no name was given.
  err <- expect_error(comInvoke(obj, 268435456L + 999L, "method"), class = "COMError")
  expect_identical(err$name, "DISP_E_MEMBERNOTFOUND")
  failing <- comObject(dynamic = function(name, kind, args) stop("handler broke"))
  err <- expect_error(comCall(failing, "anything"), class = "COMError")
  expect_match(conditionMessage(err), "handler broke")
  comRelease(failing)
  comRelease(obj)
})

test_that("type information lists only the declared members; dynamic must be a function", {
  server <- recordingServer()
  comIDs(server$obj, "Colour")
  expect_setequal(unique(comTypeInfo(server$obj)$name), c("add", "size"))
  comRelease(server$obj)
  expect_error(comObject(dynamic = "handler"), class = "QuillServer_error_argument")
})
