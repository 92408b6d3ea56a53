# The script host's creations by name, answered on the R side: a request as
# the host's class object sends it, the reply read byte by byte.

skip_unless_registry_is_scratch()

le <- function(x, size) writeBin(as.integer(x), raw(), size = size, endian = "little")
createRequest <- function(progid) {
  units <- utf8ToInt(progid)
  c(charToRaw("M"), le(length(units), 4), le(units, 2))
}

# status, id, description
readCreateReply <- function(reply) {
  expect_identical(rawToChar(reply[1]), "m")
  int <- function(from) readBin(reply[from:(from + 3)], "integer", size = 4, endian = "little")
  n <- int(10)
  units <- if (n > 0) readBin(reply[14:(13 + 2 * n)], "integer", n = n, size = 2,
                              endian = "little", signed = FALSE)
  list(status = int(2), id = int(6), description = intToUtf8(units))
}

test_that("a creation is made by the R factory and held by the bridge until the host lets go", {
  made <- 0
  registerServer("Budget.HostCalc", function() {
    made <<- made + 1
    calculatorFactory()
  })
  bridge <- .Call(testRoutine("R_hostBridgeNew"))
  reply <- readCreateReply(harness()$hostCreateReply(bridge, createRequest("Budget.HostCalc")))
  expect_identical(reply$status, 0L)
  expect_gt(reply$id, 0L)
  expect_identical(made, 1)
  # The bridge's count is the only one left with a client.
  expect_identical(.Call(testRoutine("R_hostBridgeLive"), bridge), 1L)
  release <- c(charToRaw("R"), le(reply$id, 4))
  expect_null(.Call(testRoutine("R_hostBridgeServe"), bridge, release)$problem)
  expect_identical(.Call(testRoutine("R_hostBridgeLive"), bridge), 0L)
  unregisterAll()
  expectNoRegistrations("Budget.HostCalc")
})

test_that("a failed creation carries its status and message, and no object", {
  registerServer("Budget.HostBroken", function() stop("the ledger is locked"))
  bridge <- .Call(testRoutine("R_hostBridgeNew"))
  cases <- list(
    list(progid = "Budget.HostBroken", status = "E_FAIL", message = "the ledger is locked"),
    list(progid = "Budget.HostNowhere", status = "CO_E_CLASSSTRING",
         message = "Budget.HostNowhere"))
  expectNoLeaks(for (case in cases) {
    reply <- readCreateReply(harness()$hostCreateReply(bridge, createRequest(case$progid)))
    expect_identical(reply$status, hresultCode(case$status), label = case$progid)
    expect_identical(reply$id, 0L, label = case$progid)
    expect_match(reply$description, case$message, fixed = TRUE, label = case$progid)
  })
  expect_identical(.Call(testRoutine("R_hostBridgeLive"), bridge), 0L)
  expect_error(harness()$hostCreateReply(bridge, charToRaw("M")), "malformed")
  unregisterAll()
  expectNoRegistrations("Budget.HostBroken")
})
