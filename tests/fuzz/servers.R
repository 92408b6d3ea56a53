# The servers the fuzz target calls: one of each kind, with members that echo,
# combine, write by reference, fail and signal codes. Nothing they do keeps a
# client's value beyond the call, so the live counts come back to where they
# started once R has collected.
setClass("FuzzShape", representation(side = "numeric"))
setGeneric("fuzzArea", function(shape, ...) standardGeneric("fuzzArea"))
setMethod("fuzzArea", "FuzzShape", function(shape, ...) list(shape@side^2, ...))

fuzzEcho <- function(...) list(...)

# Foreign objects that answer null or garbage (test support): each lie once.
fuzzLies <- c("nullQuery", "nullDispatch", "nullEnumerator", "overfetch", "garbageItems", "nullClone")
fuzzLiars <- lapply(fuzzLies, function(lie) .Call(QuillServer:::R_testLyingObject, lie))

# What the package's client does with a foreign object, by number: every
# error it raises is expected, any crash or sanitizer report is not.
fuzzForeign <- function(obj, op, k) {
  enumerator <- function() comInvoke(obj, -4L, "method", raw = TRUE)$value
  tryCatch(switch(op %% 6 + 1,
    comItems(obj),
    comQueryInterface(obj, "{00020404-0000-0000-C000-000000000046}"),
    comInvoke(obj, k, "method"),
    comInvoke(obj, k, c("method", "get"), raw = TRUE),
    .Call(QuillServer:::R_comEnumNext, enumerator(), k %% 20, k %% 2 == 0),
    .Call(QuillServer:::R_comEnumClone, enumerator())),
    error = function(e) NULL)
}

# Foreign objects whose type information answers as the input's bytes
# choose (test support), read by each of the package's readers of type
# information: every error they raise is expected, any crash is not.
fuzzTypeReaders <- list(
  function(obj) comTypeInfo(obj),
  function(obj) comTypeInfo(obj, events = TRUE),
  function(obj) comConnect(obj, list(member = function(...) NULL)))
fuzzLyingTypes <- function(answers, reader) {
  obj <- .Call(QuillServer:::R_testLyingTypeInfo, answers)
  tryCatch(fuzzTypeReaders[[reader %% length(fuzzTypeReaders) + 1]](obj), error = function(e) NULL)
}

# VARIANTs from a saved session, which every conversion must refuse.
fuzzSaved <- list(
  unserialize(serialize(variant(1L, "VT_I4"), NULL)),
  unserialize(serialize(suppressMessages(variantToR(variant(7L, "VT_ERROR"))), NULL)))

fuzzServers <- list(
  comObject(
    methods = list(
      echo = function(x, y) if (missing(y)) x else list(x, y),
      add = function(a, b) a + b,
      write = byReference(function(target, value) {
        if (is(target, "VARIANTReference")) value(target) <- value
        value
      }, "target"),
      fail = function(x) stop("fuzz failure"),
      code = function(x) COMStop("fuzz code", 9L),
      nest = function(x) list(x, list(x, x)),
      # A client's object used by the server in turn, and values that
      # cannot go back.
      poke = function(x) if (is(x, "COMIDispatch")) fuzzForeign(x, 0, 1) else x,
      saved = function(x) fuzzSaved,
      # Objects made for the result, which the client's release ends.
      table = function(x) data.frame(n = 1:2, s = c("a", "b")),
      stats = function(x) list(count = 2, label = "stats", again = function(y) y)),
    properties = list(fixed = 1, label = "fuzz"),
    readOnly = c("fixed", "label"),
    default = "echo",
    enumerate = function() list(fixed, label, 3L)),
  collection(list(first = 1, second = "two", 3L), name = "Fuzz.Items"),
  definitionServer(
    function(id, flags, args, named) if (id == 2L) stop("fuzz failure") else args,
    function(names) seq_along(names)),
  environmentServer(list(echo = fuzzEcho, count = function(...) length(list(...)))),
  functionServer(c("fuzzEcho", "identity")),
  s4Server(new("FuzzShape", side = 2)))

# The IDispatch references the target calls through, one count each.
fuzzDispatch <- lapply(fuzzServers, comQueryInterface, IID_IDispatch)

# A server with events, which its methods fire with the client's arguments,
# and an R client listening: the fuzz target advises sinks of its own and
# of every kind above to it, fires, unadvises, and calls the sinks it finds
# connected (the R-made one among them) with arbitrary arguments.
fuzzEvents <- local({
  self <- NULL
  self <- comObject(methods = list(ping = function(x, y) comFire(self, "Pinged", x, y),
                                   quiet = function() comFire(self, "Quiet")),
                    events = list(Pinged = c("x", "y"), Quiet = character()), name = "Fuzz.Events")
  self
})
fuzzListening <- comConnect(fuzzEvents, list(Pinged = function(x, y = "default") list(x, y),
                                            Quiet = function() stop("fuzz handler failure")))
fuzzEventSource <- comQueryInterface(fuzzEvents, IID_IDispatch)

# The script-host harness's decoder, with every server exported to it.
fuzzBridge <- .Call(QuillServer:::R_hostBridgeNew)
fuzzExport <- function() for (server in fuzzServers) .Call(QuillServer:::R_hostBridgeExport, fuzzBridge, server)
fuzzExport()
