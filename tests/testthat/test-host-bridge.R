# The script-host bridge's codec, on requests made byte by byte as the host
# program makes them: by-reference targets written back (VBA's typed shape,
# which the script engines never send), results, malformed requests, and
# every VARIANT, BSTR and array of a request freed.

le <- function(x, size) writeBin(as.integer(x), raw(), size = size, endian = "little")
wireString <- function(s) {
  units <- utf8ToInt(s)
  c(le(length(units), 4), le(units, 2))
}
wireValue <- function(vt, payload = raw()) c(le(vt, 2), payload)
VT <- c(EMPTY = 0, I4 = 3, R8 = 5, BSTR = 8, VARIANT = 12, ARRAY = 0x2000, BYREF = 0x4000)

invokeRequest <- function(id, dispid, flags, args, wantResult = TRUE) {
  c(charToRaw("I"), le(id, 4), le(dispid, 4), le(flags, 2), as.raw(wantResult),
    le(length(args), 4), le(0, 4), unlist(args))
}

# The parts of an invoke reply: status, result (its type and raw payload),
# by-reference values, EXCEPINFO description.
readReply <- function(reply) {
  at <- 2L
  take <- function(n) {
    bytes <- reply[at:(at + n - 1L)]
    at <<- at + n
    bytes
  }
  int <- function(n) readBin(take(n), "integer", size = n, endian = "little")
  value <- function() {
    vt <- int(2)
    payload <- switch(as.character(vt), "0" = NULL, "3" = int(4),
                      "5" = readBin(take(8), "double", endian = "little"),
                      "8" = intToUtf8(vapply(seq_len(int(4)), function(i) int(2), 1L)),
                      stop("unexpected type ", vt))
    list(vt = vt, value = payload)
  }
  status <- int(4)
  result <- if (as.integer(take(1)) == 1L) value()
  written <- lapply(seq_len(int(4)), function(i) c(index = int(4), value()))
  description <- if (as.integer(take(1)) == 1L) {
    source <- intToUtf8(vapply(seq_len(int(4)), function(i) int(2), 1L))
    intToUtf8(vapply(seq_len(int(4)), function(i) int(2), 1L))
  }
  list(status = status, result = result, written = written, description = description)
}

serve <- function(bridge, request) .Call(testRoutine("R_hostBridgeServe"), bridge, request)

test_that("a call's result and its by-reference targets come back as the server left them", {
  server <- comObject(methods = list(
    store = byReference(function(x) {
      value(x) <- 42L
      "stored"
    }, "x"),
    upper = function(s) toupper(s),
    total = function(a) sum(unlist(a))))
  bridge <- .Call(testRoutine("R_hostBridgeNew"))
  id <- .Call(testRoutine("R_hostBridgeExport"), bridge, server)
  dispids <- comIDs(server, "store")
  array <- c(le(VT[["ARRAY"]] + VT[["VARIANT"]], 2), le(1, 2), le(0, 4), le(2, 4),
             wireValue(VT[["I4"]], le(5, 4)), wireValue(VT[["R8"]], writeBin(1.5, raw())))
  cases <- list(
    list(name = "store", args = list(wireValue(VT[["BYREF"]] + VT[["I4"]],
                                               wireValue(VT[["I4"]], le(7, 4)))),
         result = "stored", written = 42L),
    list(name = "upper", args = list(wireValue(VT[["BYREF"]] + VT[["VARIANT"]],
                                               wireValue(VT[["BSTR"]], wireString("abc")))),
         result = "ABC", written = "abc"),
    list(name = "total", args = list(array), result = 6.5, written = NULL))
  expectNoLeaks(for (case in cases) {
    dispid <- comIDs(server, case$name)
    served <- serve(bridge, invokeRequest(id, dispid, 3, case$args))
    expect_null(served$problem)
    reply <- readReply(served$reply)
    expect_identical(reply$status, 0L, label = case$name)
    expect_identical(reply$result$value, case$result, label = case$name)
    if (is.null(case$written)) {
      expect_length(reply$written, 0)
    } else {
      expect_identical(reply$written[[1]]$value, case$written, label = case$name)
    }
  })
  .Call(testRoutine("R_hostBridgeReleaseAll"), bridge)
})

test_that("a failed call carries its status and description, and a bad request is refused", {
  server <- comObject(methods = list(fail = function() stop("boom")))
  bridge <- .Call(testRoutine("R_hostBridgeNew"))
  id <- .Call(testRoutine("R_hostBridgeExport"), bridge, server)
  expectNoLeaks({
    reply <- readReply(serve(bridge, invokeRequest(id, comIDs(server, "fail"), 1, list()))$reply)
    expect_identical(reply$status, hresultCode("DISP_E_EXCEPTION"))
    expect_identical(reply$description, "boom")
    # Cut short inside a string: nothing decoded so far may leak.
    truncated <- invokeRequest(id, 1, 1, list(wireValue(VT[["BSTR"]], wireString("abcdef"))))
    served <- serve(bridge, truncated[seq_len(length(truncated) - 4)])
    expect_match(served$problem, "cannot read")
    expect_identical(readReply(served$reply)$status, hresultCode("E_UNEXPECTED"))
    # An object the bridge never sent.
    expect_match(serve(bridge, invokeRequest(99, 1, 1, list()))$problem, "cannot read")
  })
  expect_identical(.Call(testRoutine("R_hostBridgeLive"), bridge), 1L)
  expect_null(serve(bridge, c(charToRaw("R"), le(id, 4)))$problem)
  expect_identical(.Call(testRoutine("R_hostBridgeLive"), bridge), 0L)
  expect_match(serve(bridge, c(charToRaw("R"), le(id, 4)))$problem, "does not hold")
})

test_that("counts and nesting from the wire are bounded by the bytes sent", {
  server <- comObject(methods = list(depth = function(x) "reached"))
  bridge <- .Call(testRoutine("R_hostBridgeNew"))
  id <- .Call(testRoutine("R_hostBridgeExport"), bridge, server)
  depthId <- comIDs(server, "depth")
  # Arrays of one VARIANT, each inside the next, around a VT_I4.
  nestedArrays <- function(levels) {
    level <- c(le(VT[["ARRAY"]] + VT[["VARIANT"]], 2), le(1, 2), le(0, 4), le(1, 4))
    c(rep(level, levels), wireValue(VT[["I4"]], le(5, 4)))
  }
  referenceChain <- function(levels) {
    c(rep(le(VT[["BYREF"]] + VT[["VARIANT"]], 2), levels), wireValue(VT[["I4"]], le(5, 4)))
  }
  expectNoLeaks({
    # Within the bound, a value nests as the script made it.
    for (value in list(nestedArrays(40), referenceChain(10))) {
      reply <- readReply(serve(bridge, invokeRequest(id, depthId, 1, list(value)))$reply)
      expect_identical(reply$status, 0L)
      expect_identical(reply$result$value, "reached")
    }
    refused <- list(
      "a name count of 2^31 - 1 in nine bytes" = c(charToRaw("N"), le(id, 4), le(2147483647, 4)),
      "names that are null strings" = c(charToRaw("N"), le(id, 4), le(1, 4), as.raw(rep(0xff, 4))),
      "an argument count past the bytes" = c(charToRaw("I"), le(id, 4), le(depthId, 4), le(1, 2),
                                             as.raw(1), le(4000, 4), le(0, 4)),
      "an array of 2^31 elements in none" = invokeRequest(id, depthId, 1, list(
        c(le(VT[["ARRAY"]] + VT[["I4"]], 2), le(1, 2), le(0, 4), le(2147483647, 4)))),
      "arrays a million deep" = invokeRequest(id, depthId, 1, list(nestedArrays(1e6))),
      "a reference chain a million deep" = invokeRequest(id, depthId, 1, list(referenceChain(1e6))))
    for (what in names(refused)) {
      served <- serve(bridge, refused[[what]])
      expect_match(served$problem, "cannot read", label = what)
      # The reply says so in a few bytes: its status, and nothing counted.
      expect_lt(length(served$reply), 32)
    }
  })
  .Call(testRoutine("R_hostBridgeReleaseAll"), bridge)
})

test_that("an output line that is missing or null is refused", {
  message <- function(bytes) .Call(testRoutine("R_hostBridgeMessage"), c(charToRaw("O"), bytes))
  expect_identical(message(wireString("line"))$text, "line")
  for (bytes in list(raw(), le(3, 4), as.raw(rep(0xff, 4)))) {
    expect_error(message(bytes), "A malformed output message", fixed = TRUE)
  }
})
