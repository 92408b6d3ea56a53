# The servers the fuzz target calls: one of each kind, with members that echo,
# combine, write by reference, fail and signal codes. Nothing they do keeps a
# client's value beyond the call, so the live counts come back to where they
# started once R has collected.
setClass("FuzzShape", representation(side = "numeric"))
setGeneric("fuzzArea", function(shape, ...) standardGeneric("fuzzArea"))
setMethod("fuzzArea", "FuzzShape", function(shape, ...) list(shape@side^2, ...))

fuzzEcho <- function(...) list(...)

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
