# The client verbs name their own arguments with a dot, so that a member's
# arguments called obj, name, value or raw reach it by name.

test_that("named arguments called like the verbs' own options reach the member", {
  greeter <- comObject(methods = list(
    hello = function(name, obj = "-", value = 0, raw = FALSE) paste(name, obj, value, raw)))
  cases <- list(
    list(call = quote(comCall(greeter, "hello", name = "Ada")), answer = "Ada - 0 FALSE"),
    list(call = quote(comCall(greeter, "hello", "Ada", obj = "x")), answer = "Ada x 0 FALSE"),
    list(call = quote(comCall(greeter, "hello", value = 2, name = "Ada")), answer = "Ada - 2 FALSE"),
    list(call = quote(comCall(greeter, "hello", raw = TRUE, name = "Ada")), answer = "Ada - 0 TRUE"),
    list(call = quote(comGet(greeter, "hello", obj = "y", name = "Bo")), answer = "Bo y 0 FALSE"),
    # Positional calls are as before.
    list(call = quote(comCall(greeter, "hello", "Ada", "z", 3)), answer = "Ada z 3 FALSE"))
  for (case in cases)
    expect_identical(eval(case$call), case$answer, label = deparse(case$call))
  comRelease(greeter)
})

test_that("comSet() puts .value, and an index argument called value reaches the member", {
  rec <- recorder()
  # `p` is member 4, its argument `value` 9.
  obj <- definitionServer(rec$invoke, function(names) c(4L, 9L))
  expect_identical(comSet(obj, "p", value = "index", .value = 5), 5)
  expect_identical(rec$last()[c("args", "named")], list(args = list(5, "index"), named = c(-3L, 9L)))
  comRelease(obj)
})

test_that("comSet() without .value is refused, and one given as value = is pointed to .value", {
  obj <- comObject(properties = list(owner = "Ada"))
  cases <- list(
    list(call = quote(comSet(obj, "owner", value = "Grace")), hint = "`value =` goes to the member"),
    list(call = quote(comSet(obj, "owner")), hint = NULL))
  for (case in cases) {
    e <- tryCatch(eval(case$call), error = function(e) e)
    expect_s3_class(e, "QuillServer_error_argument")
    expect_identical(e$argument, ".value")
    expect_match(conditionMessage(e), "the new value is given as `.value =`", fixed = TRUE)
    if (!is.null(case$hint)) expect_match(conditionMessage(e), case$hint, fixed = TRUE)
  }
  expect_identical(comGet(obj, "owner"), "Ada")
  comRelease(obj)
})

test_that("comFire() passes event parameters called obj, event and value by name", {
  server <- comObject(events = list(Changed = c("obj", "event", "value")))
  got <- NULL
  connection <- comConnect(server, list(Changed = function(obj, event, value)
    got <<- list(obj = obj, event = event, value = value)))
  expect_identical(comFire(server, "Changed", value = 3, event = "e", obj = "o"), 1L)
  expect_identical(got, list(obj = "o", event = "e", value = 3))
  comDisconnect(connection)
  comRelease(server)
})
