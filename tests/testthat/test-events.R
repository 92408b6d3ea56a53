# Events: servers that fire them (comObject(events =), comFire()), their
# connection points as clients call them, and the R client that listens
# (comConnect(), comDisconnect()).

# The connection statuses, which the package's HRESULT table leaves out.
CONNECT_E_NOCONNECTION <- -2147220992
CONNECT_E_CANNOTCONNECT <- -2147220990

# A server with two events whose method `work` fires them, as a job that
# reports progress and the end does.
jobServer <- function(name = "Demo.Job", destroy = NULL) {
  job <- NULL
  job <- comObject(methods = list(work = function(steps) {
    for (i in seq_len(steps)) comFire(job, "Progress", i, steps)
    comFire(job, "Done")
  }), events = list(Progress = c("step", "of"), Done = character()), name = name, destroy = destroy)
  job
}

test_that("declared events are a source dispatch interface of their own, with a stable identifier", {
  job <- jobServer()
  events <- comTypeInfo(job, events = TRUE)
  expect_identical(events$name, c("Progress", "Done"))
  expect_identical(events$dispid, 1:2)
  expect_identical(events$kind, c("method", "method"))
  expect_identical(events$params, list(c("step", "of"), character()))
  expect_identical(events$result, c("VT_VOID", "VT_VOID"))
  expect_identical(attr(events, "typeName"), "JobEvents")
  iid <- attr(events, "guid")
  expect_false(iid %in% c(attr(comTypeInfo(job), "guid"), QuillServer:::nullGuid))
  # The same name and events give the same identifier in another session;
  # other events give another.
  fresh <- inFreshProcess(c(
    "job <- comObject(events = list(Progress = c('step', 'of'), Done = character()), name = 'Demo.Job')",
    "cat(attr(comTypeInfo(job, events = TRUE), 'guid'))"), stdout = TRUE,
    env = paste0("QUILL_LOG_DIR=", Sys.getenv("QUILL_LOG_DIR")))
  expect_identical(fresh, iid)
  other <- comObject(events = list(Progress = "step"), name = "Demo.Job")
  expect_false(identical(attr(comTypeInfo(other, events = TRUE), "guid"), iid))
  plain <- comObject(methods = list(f = function() 1))
  expect_error(comTypeInfo(plain, events = TRUE), "describes no events")
  lapply(list(job, other, plain), comRelease)
})

test_that("an R client connected to an R server hears every event with its arguments", {
  job <- jobServer()
  heard <- list()
  connection <- comConnect(job, list(progress = function(step, of) heard[[length(heard) + 1]] <<- c(step, of),
                                     DONE = function() heard[[length(heard) + 1]] <<- "done"))
  comCall(job, "Work", 2)
  expect_identical(heard, list(c(1, 2), c(2, 2), "done"))
  expect_output(print(connection), paste0("^<COMConnection: JobEvents \\{[0-9A-F-]+\\} of server \"Demo.Job\", ",
                                          "cookie [0-9]+>\n  handlers: Progress, Done$"))
  expect_true(comDisconnect(connection))
  expect_false(comDisconnect(connection))
  expect_match(format(connection)[[1]], ", ended>$")
  expect_identical(comFire(job, "Done"), 0L)
  comRelease(job)
})

test_that("comFire() converts its arguments as results are and matches them as R matches a call's", {
  server <- comObject(events = list(Sent = c("value", "label", "extra")))
  got <- NULL
  connection <- comConnect(server, list(sent = function(value, label = "default", extra) {
    got <<- list(value = value, label = label, extra = if (!missing(extra)) extra)
  }))
  cases <- list(
    list(args = list(3.5, "a", TRUE), want = list(value = 3.5, label = "a", extra = TRUE)),
    list(args = list(LABEL = "b", 1:3, FALSE), want = list(value = 1:3, label = "b", extra = FALSE)),
    list(args = list(as.Date("2024-01-01"), "c", NULL), want = list(value = new("COMDate", 45292), label = "c",
                                                                     extra = NULL)),
    list(args = list(NULL, extra = list(1, "x"), "d"), want = list(value = NULL, label = "d",
                                                                   extra = list(1, "x"))))
  withGcTorture(for (case in cases) {
    expect_identical(do.call(comFire, c(list(server, "SENT"), case$args)), 1L)
    expect_equal(got, case$want, label = deparse(case$args))
  })
  comDisconnect(connection)
  comRelease(server)
})

test_that("a handler writes a by-reference argument back to the server, as a Cancel flag", {
  form <- comObject(events = list(BeforeClose = "cancel"))
  connection <- comConnect(form, list(BeforeClose = function(cancel) value(cancel) <- TRUE))
  cancel <- variant(FALSE, "VT_BYREF|VT_BOOL")
  expect_identical(comFire(form, "BeforeClose", cancel), 1L)
  expect_identical(variantInfo(cancel)$target$value, -1L)  # VARIANT_TRUE
  comDisconnect(connection)
  comRelease(form)
})

test_that("sinks hear an event in the order they connected, and comFire() counts them", {
  job <- jobServer()
  order <- character()
  listen <- function(who) comConnect(job, list(Done = function() order <<- c(order, who)))
  connections <- lapply(c("first", "second", "third"), listen)
  expect_identical(comFire(job, "Done"), 3L)
  expect_identical(order, c("first", "second", "third"))
  cookies <- .Call(testRoutine("R_testConnections"), job)
  expect_identical(cookies, sort(cookies))
  comDisconnect(connections[[2]])
  order <- character()
  expect_identical(comFire(job, "done"), 2L)
  expect_identical(order, c("first", "third"))
  lapply(connections, comDisconnect)
  comRelease(job)
})

test_that("a sink may disconnect itself or another, or fire again, while an event is delivered", {
  job <- jobServer()
  order <- character()
  connections <- list()
  connections$first <- comConnect(job, list(Done = function() {
    order <<- c(order, "first")
    comDisconnect(connections$second)  # not yet called: it is not called at all
    comDisconnect(connections$first)
    inner <- comFire(job, "Progress", 1, 1)
    order <<- c(order, paste("inner", inner))
  }))
  connections$second <- comConnect(job, list(Done = function() order <<- c(order, "second")))
  connections$third <- comConnect(job, list(Done = function() order <<- c(order, "third"),
                                            Progress = function(step, of) order <<- c(order, "progress")))
  expect_identical(comFire(job, "Done"), 2L)
  expect_identical(order, c("first", "progress", "inner 1", "third"))
  expect_length(.Call(testRoutine("R_testConnections"), job), 1L)
  comDisconnect(connections$third)
  comRelease(job)
})

test_that("a failing sink is logged and skipped; one that has gone away is also disconnected", {
  job <- jobServer()
  statusSink <- function(status) .Call(testRoutine("R_testStatusSink"), status)
  sinkState <- function(sink) .Call(testRoutine("R_testStatusSinkState"), sink)
  failing <- statusSink(hresult("E_FAIL"))
  vanished <- statusSink(hresult("RPC_E_DISCONNECTED"))
  # An R server as a sink: its first method answers the first event.
  raising <- comObject(methods = list(progress = function(step, of) stop("the sink broke")))
  heard <- 0
  connection <- comConnect(job, list(Progress = function(step, of) heard <<- heard + 1))
  cookies <- vapply(list(failing, vanished, raising), function(sink) .Call(testRoutine("R_testAdvise"), job, sink),
                    0)
  expect_true(all(cookies > 0))
  expect_identical(sinkState(vanished)$count, 2L)
  lines <- logLinesOf(took <- comFire(job, "Progress", 1, 1))
  expect_identical(took, 1L)
  expect_identical(heard, 1)
  expect_true(any(grepl(sprintf("Event Progress: the sink of connection %.0f failed: .*E_FAIL", cookies[[1]]),
                        lines)))
  expect_true(any(grepl(sprintf("connection %.0f failed: .*RPC_E_DISCONNECTED.*has gone away and is disconnected",
                                cookies[[2]]), lines)))
  expect_true(any(grepl(sprintf("connection %.0f failed: .*the sink broke", cookies[[3]]), lines)))
  expect_identical(sinkState(vanished), list(count = 1L, calls = 1L))
  expect_setequal(.Call(testRoutine("R_testConnections"), job), c(cookies[c(1, 3)], 1))
  # The failing sink stays connected and is called again.
  expect_identical(comFire(job, "Progress", 2, 2), 1L)
  expect_identical(sinkState(failing)$calls, 2L)
  expect_identical(sinkState(vanished)$calls, 1L)
  comDisconnect(connection)
  comRelease(job)
  expect_identical(sinkState(failing)$count, 1L)
  comRelease(raising)
})

test_that("a server destroyed with sinks connected lets go of them; no connection keeps it alive", {
  destroyed <- character()
  job <- jobServer(destroy = function() destroyed <<- c(destroyed, "job"))
  sink <- .Call(testRoutine("R_testStatusSink"), 0)
  rSink <- comObject(methods = list(progress = function(step, of) NULL),
                     destroy = function() destroyed <<- c(destroyed, "rSink"))
  .Call(testRoutine("R_testAdvise"), job, sink)
  .Call(testRoutine("R_testAdvise"), job, rSink)
  expect_identical(.Call(testRoutine("R_testStatusSinkState"), sink)$count, 2L)
  # The connections hold the sinks only: the server's last client leaving
  # destroys it, and it gives the sinks back.
  comRelease(job)
  expect_identical(destroyed, "job")
  expect_identical(.Call(testRoutine("R_testStatusSinkState"), sink)$count, 1L)
  comRelease(rSink)
  expect_identical(destroyed, c("job", "rSink"))
})

test_that("a connection R collected is disconnected, and its server can then go", {
  destroyed <- FALSE
  job <- jobServer(destroy = function() destroyed <<- TRUE)
  local(comConnect(job, list(Done = function() NULL)))
  expect_length(.Call(testRoutine("R_testConnections"), job), 1L)
  gc()
  expect_length(.Call(testRoutine("R_testConnections"), job), 0L)
  comRelease(job)
  gc()
  expect_true(destroyed)
})

test_that("the connection point interfaces and their enumerators answer by their contracts", {
  job <- jobServer()
  walk <- .Call(testRoutine("R_testConnectionWalk"), job)
  S_OK <- 0
  S_FALSE <- 1
  expected <- list(
    QueryInterface.IProvideClassInfo2 = S_OK, GetGUID = S_OK, GetGUID.otherKind = hresult("E_INVALIDARG"),
    GetGUID.null = hresult("E_POINTER"),
    class.cImplTypes = 2, class.GetImplTypeFlags.1 = S_OK, class.implFlags.1 = 3,
    class.GetImplTypeFlags.2 = hresult("TYPE_E_ELEMENTNOTFOUND"), class.GetRefTypeInfo.1 = S_OK,
    source.typekind = 4, source.cFuncs = 2, source.isEvents = 1, source.name = "JobEvents", source.index = 2,
    library.types = 3, library.GetTypeInfoOfGuid = S_OK, library.GetTypeInfoOfGuid.same = 1,
    QueryInterface.container = S_OK, container.sameIdentity = 1,
    FindConnectionPoint.null = hresult("E_POINTER"), FindConnectionPoint.unknown = CONNECT_E_NOCONNECTION,
    FindConnectionPoint.unknown.cleared = 1, FindConnectionPoint = S_OK,
    GetConnectionInterface = S_OK, GetConnectionInterface.events = 1,
    GetConnectionInterface.null = hresult("E_POINTER"),
    GetConnectionPointContainer = S_OK, GetConnectionPointContainer.same = 1,
    point.QueryInterface.IDispatch = hresult("E_NOINTERFACE"), point.QueryInterface.IConnectionPoint = S_OK,
    point.QueryInterface.same = 1,
    EnumConnectionPoints = S_OK, EnumConnectionPoints.null = hresult("E_POINTER"), points.Next = S_FALSE,
    points.Next.fetched = 1, points.Next.same = 1, points.Reset = S_OK, points.Skip = S_OK,
    points.Skip.past = S_FALSE,
    Advise.nullSink = hresult("E_POINTER"), Advise.nullCookie = hresult("E_POINTER"),
    Advise.refusing = CONNECT_E_CANNOTCONNECT, Advise.refusing.cookie = 0, refusing.count = 1,
    Advise = S_OK, Advise.eventsOnly = S_OK, cookies.distinct = 1, sink.countConnected = 2,
    server.countUnchanged = 1,
    EnumConnections = S_OK, EnumConnections.null = hresult("E_POINTER"), sink.countWithSnapshot = 3,
    Next.two.nullFetched = hresult("E_INVALIDARG"), Next.nullArray = hresult("E_INVALIDARG"),
    Next.nullArray.fetched = 0, Next.one.nullFetched = S_OK, Next.one.first = 1, sink.countHandedOut = 4,
    Clone = S_OK, Clone.null = hresult("E_POINTER"), Next.pastEnd = S_FALSE, Next.pastEnd.fetched = 1,
    Next.pastEnd.second = 1, Next.atEnd = S_FALSE, Next.atEnd.fetched = 0, Next.zero = S_OK,
    clone.Next = S_OK, clone.Next.second = 1, Reset = S_OK, Skip.two = S_OK, Skip.past = S_FALSE,
    Skip.beyond = S_FALSE, Next.afterSkip = S_FALSE, Next.afterSkip.fetched = 0,
    sink.countAfterUnadvise = 2, Next.snapshot = S_FALSE, Next.snapshot.fetched = 2, sink.countReleased = 1,
    Unadvise.again = CONNECT_E_NOCONNECTION, Unadvise.unknown = CONNECT_E_NOCONNECTION,
    Unadvise.eventsOnly = S_OK, typed.countReleased = 1)
  for (name in names(expected)) {
    want <- expected[[name]]
    if (is.character(want)) expect_identical(walk[[name]], want, label = name)
    else expect_identical(walk[[name]], as.numeric(want), label = name)
  }
  comRelease(job)
})

test_that("an object's events are found through its type information when it has no IProvideClassInfo", {
  widget <- .Call(testRoutine("R_testDescribedObject"))
  events <- comTypeInfo(widget, events = TRUE)
  expect_identical(events$name, "Rang")
  expect_identical(events$params, list("times"))
  expect_identical(attr(events, "typeName"), "WidgetEvents")
  # It names its events but has no connection points to give them.
  e <- comErrorOf(comConnect(widget, list(Rang = function(times) NULL)))
  expect_identical(e$name, "E_NOINTERFACE")
  expect_match(conditionMessage(e), "QueryInterface\\(IConnectionPointContainer\\) failed with E_NOINTERFACE")
})

test_that("comConnect() takes an explicit source interface, and refuses what it cannot connect", {
  job <- jobServer()
  iid <- attr(comTypeInfo(job, events = TRUE), "guid")
  said <- NULL
  connection <- comConnect(job, list(Done = function() said <<- "done"), iid = iid)
  comFire(job, "Done")
  expect_identical(said, "done")
  comDisconnect(connection)
  plain <- comObject(methods = list(f = function() 1))
  expect_error(comConnect(plain, list()), "names no source interface")
  expect_error(comConnect(job, list(Done = function() NULL), iid = IID_IDispatch),
               "does not describe its source interface \\{00020400-0000-0000-C000-000000000046\\}")
  expect_error(comConnect(job, list(Finished = function() NULL)),
               "`handlers` names what are not events of server \"Demo.Job\": Finished \\(its events: Progress, Done\\)")
  expect_error(comConnect(job, list(Done = 1)), "`handlers` must hold functions only")
  expect_error(comConnect(job, list(done = function() 1, DONE = function() 2)), "gives an event two handlers")
  expect_error(comConnect(job, list(function() 1)), "`handlers` must be a named list")
  expect_error(comDisconnect(job), "`connection` must be what comConnect\\(\\) returned")
  lapply(list(job, plain), comRelease)
})

test_that("events are declared and fired only as they were declared", {
  declared <- list(
    list(events = list("x"), error = "`events` must be a named list"),
    list(events = list(A = 1), error = "must give each event its parameters' names: \"A\" does not"),
    list(events = list(A = c("x", NA)), error = "\"A\" does not"),
    list(events = list(A = "x", a = "y"), error = "differ only in letter case: a"),
    list(events = list(A = c("x", "X")), error = "gives the event \"A\" a parameter twice"))
  for (case in declared) expect_error(comObject(events = case$events), case$error, label = deparse(case$events))
  job <- jobServer()
  plain <- comObject(methods = list(f = function() 1))
  fired <- list(
    list(call = quote(comFire(job, "Finished")), error = "\"Finished\" is not an event of .*, whose events are Progress, Done"),
    list(call = quote(comFire(job, "Progress", 1, 2, 3)), error = "has 3 arguments for Progress, which takes 2"),
    list(call = quote(comFire(job, "Progress", total = 2)), error = "names what are not parameters of Progress: total"),
    list(call = quote(comFire(job, "Progress", step = 1, STEP = 2)), error = "gives a parameter of Progress twice"),
    list(call = quote(comFire(job, "Progress", 1)),
         error = "leaves out \"of\" of Progress: every parameter of an event must be given"),
    list(call = quote(comFire(job, "Progress")), error = "leaves out \"step\", \"of\" of Progress"),
    list(call = quote(comFire(job, "Progress", of = 3)), error = "leaves out \"step\" of Progress"),
    list(call = quote(comFire(job, c("Done", "Done"))), error = "`.event` must be one string"),
    list(call = quote(comFire(plain, "Done")), error = "`.obj` fires no events"),
    list(call = quote(comFire(comQueryInterface(job, IID_IDispatch), "Done")), error = "only the package's own servers"))
  for (case in fired) expect_error(eval(case$call), case$error, label = deparse(case$call))
  comRelease(job)
  expect_error(comFire(job, "Done"), "^`.obj` was released", class = "QuillServer_error_released")
  comRelease(plain)
})

test_that("a handler's error is a warning here and a failure to the firing side, which goes on", {
  job <- jobServer()
  after <- FALSE
  connections <- list(comConnect(job, list(Done = function() stop("handler failed"))),
                      comConnect(job, list(Done = function() after <<- TRUE)))
  text <- "The handler of event Done failed: handler failed"
  lines <- logLinesOf(expect_warning(took <- comFire(job, "Done"), text, fixed = TRUE,
                                     class = "QuillServer_warning_handler"))
  # Only the sink whose handler finished took the event.
  expect_identical(took, 1L)
  expect_true(after)
  expect_true(text %in% lines)
  expect_true(any(grepl("the sink of connection .* failed", lines)))
  lapply(connections, comDisconnect)
  comRelease(job)
})

test_that("a listener's sink answers a foreign source's event with DISP_E_EXCEPTION when its handler fails", {
  skip_without_test_support()
  job <- jobServer()
  connection <- comConnect(job, list(Done = function() stop("no good")))
  sink <- .Call(testRoutine("R_testConnectedSinks"), job)[[1]]
  # As a foreign source calls: no R code that fired is in view, so the
  # warning waits for R's next top level (dropped here); the log has the
  # line at once.
  old <- options(warn = -1)
  lines <- logLinesOf(answer <- rawInvoke(sink, 2L, 1L))
  options(old)
  expect_equal(answer$status, hresult("DISP_E_EXCEPTION"))
  expect_true("The handler of event Done failed: no good" %in% lines)
  comDisconnect(connection)
  rm(sink)
  gc()
  comRelease(job)
})

test_that("an R client's sink refuses lying DISPPARAMS unread, and its handler can end the connection", {
  skip_without_test_support()
  job <- jobServer()
  calls <- 0
  connection <- NULL
  connection <- comConnect(job, list(Progress = function(step, of) {
    calls <<- calls + 1
    if (identical(step, "last")) comDisconnect(connection)
  }))
  sink <- .Call(testRoutine("R_testConnectedSinks"), job)[[1]]
  rawInvoke <- function(args = list(), named = integer(), cArgs = NA, cNamed = NA, nulls = character(), kind = 1L)
    .Call(testRoutine("R_testRawInvoke"), sink, 1L, kind, args, as.integer(named),
          as.integer(c(cArgs, cNamed)), nulls)
  cases <- list(
    list(what = "no DISPPARAMS", nulls = "params", status = "E_INVALIDARG"),
    list(what = "rgvarg null", args = list(1, 2), nulls = "rgvarg", status = "E_INVALIDARG"),
    list(what = "rgdispidNamedArgs null", args = list(1, 2), named = 0L, nulls = "rgdispidNamedArgs",
         status = "E_INVALIDARG"),
    list(what = "more named than arguments", args = list(1), named = c(0L, 1L), status = "DISP_E_BADPARAMCOUNT"),
    list(what = "a name past the parameters", args = list(1, 2), named = 2L, status = "DISP_E_PARAMNOTFOUND"),
    list(what = "a named put whose first name is not DISPID_PROPERTYPUT", kind = 4L, args = list(1, 2),
         named = c(0L, -3L), status = "DISP_E_PARAMNOTFOUND"))
  for (case in cases) {
    seen <- do.call(rawInvoke, case[setdiff(names(case), c("what", "status"))])
    expect_equal(seen$status, hresult(case$status), label = case$what)
    expect_true(seen$resultUntouched, label = case$what)
  }
  expect_identical(calls, 0)
  expect_equal(rawInvoke(list(2, 1))$status, 0)
  expect_identical(calls, 1)
  # The handler ends its own connection while the sink is being called.
  expect_identical(comFire(job, "Progress", "last", 2), 1L)
  expect_identical(calls, 2)
  expect_false(.Call(QuillServer:::R_connectionState, connection$pointer)$connected)
  expect_identical(comFire(job, "Progress", 1, 2), 0L)
  rm(sink)
  gc()
  comRelease(job)
})

test_that("an R client's sink gives a named argument its parameter's place, positional ones the free places, and a place none fills is missing", {
  skip_without_test_support()
  job <- jobServer()
  seen <- NULL
  connection <- comConnect(job, list(Progress = function(step = "unset", of = "unset") seen <<- list(step, of)))
  sink <- .Call(testRoutine("R_testConnectedSinks"), job)[[1]]
  # rgvarg as the source stores it: the named ones first, then the
  # positional ones last first.
  cases <- list(
    list(args = list(9, "s"), named = integer(), seen = list("s", 9)),
    list(args = list(9), named = 1L, seen = list("unset", 9)),
    list(args = list(9, "s"), named = 1L, seen = list("s", 9)),
    list(args = list("s", 9), named = c(0L, 1L), seen = list("s", 9)),
    list(args = list(9, "s"), named = c(1L, 0L), seen = list("s", 9)),
    # A positional argument fills the first place no name takes.
    list(args = list(9, "s"), named = 0L, seen = list(9, "s")))
  for (case in cases) {
    seen <- NULL
    label <- paste(deparse(case[c("args", "named")]), collapse = "")
    answer <- .Call(testRoutine("R_testRawInvoke"), sink, 1L, 1L, case$args, case$named, c(NA_integer_, NA_integer_),
                    character())
    expect_equal(answer$status, 0, label = label)
    expect_identical(seen, case$seen, label = label)
  }
  comDisconnect(connection)
  rm(sink)
  gc()
  comRelease(job)
})

test_that("firing and listening leak nothing", {
  expectNoLeaks(withGcTorture({
    job <- jobServer()
    connection <- comConnect(job, list(Progress = function(step, of) paste(step, of)))
    comCall(job, "Work", 3)
    comFire(job, "Progress", "text", list(1, "two"))
    comDisconnect(connection)
    comRelease(job)
  }))
})
