skip_unless_registry_is_scratch()

test_that("ProgIDs are held to the platform's rules", {
  on.exit(unregisterAll())
  bad <- list("1Budget", ".Budget", "Budget_Calc", "Budget\\Calc", "Budget Calc", "Budgét",
              strrep("a", 40), "", NA_character_, c("A.B", "C.D"), 42)
  for (progid in bad)
    expect_error(registerServer(progid, calculatorFactory), "`progid` must be a ProgID: one string",
                 class = "QuillServer_error_argument", info = format(progid))
  for (progid in c(strrep("a", 39), "Budget.Calculator.2", "B")) {
    expect_s3_class(registerServer(progid, calculatorFactory), "COMServerRegistration")
    unregisterServer(progid)
  }
  expect_error(registerServer("Budget.Calculator", calculatorFactory, clsid = "{not-a-clsid}"),
               "`clsid` must be", class = "QuillServer_error_argument")
  expect_error(registerServer("Budget.Calculator", "calculatorFactory"), "`factory` must be a function",
               class = "QuillServer_error_argument")
})

test_that("class identifiers are name-based UUIDs of the lower-cased ProgID", {
  # The published version-5 example: "python.org" in the DNS namespace.
  expect_equal(QuillServer:::nameBasedUuid("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", "python.org"),
               "{886313E1-3B8A-5372-9B90-0C9AEE199E5D}")
  clsid <- QuillServer:::nameBasedClsid("Budget.Calculator")
  expect_equal(QuillServer:::nameBasedClsid("BUDGET.calculator"), clsid)
  expect_match(clsid, "^\\{[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$")
  expect_false(clsid == QuillServer:::nameBasedClsid("Budget.Calculator.2"))
  # The same in another session.
  out <- inFreshProcess("cat(QuillServer:::nameBasedClsid('Budget.Calculator'))", stdout = TRUE)
  expect_equal(out, clsid)
})

test_that("registerServer writes the per-user keys the class lookup and clients find", {
  on.exit(unregisterAll())
  reg <- registerServer("Budget.Calculator", calculatorFactory, description = "Budget calculator")
  clsid <- QuillServer:::nameBasedClsid("Budget.Calculator")
  expect_equal(reg$clsid, clsid)
  expect_equal(reg$keys, c("HKEY_CURRENT_USER\\Software\\Classes\\Budget.Calculator",
                           paste0("HKEY_CURRENT_USER\\Software\\Classes\\CLSID\\", clsid)))
  keys <- c("Budget.Calculator", "Budget.Calculator\\CLSID", paste0("CLSID\\", clsid),
            paste0("CLSID\\", clsid, "\\ProgID"))
  expect_equal(vapply(keys, QuillServer:::classesKeyValue, ""),
               setNames(c("Budget calculator", clsid, "Budget calculator", "Budget.Calculator"), keys))
  expect_identical(GetCOMClassDef(clsid)$progid, "Budget.Calculator")
  expect_identical(comRegistered(),
                   data.frame(progid = "Budget.Calculator", clsid = clsid, description = "Budget calculator",
                              typeLibrary = NA_character_, launch = NA_character_))
  expect_output(print(reg), "state: +registered \\(cookie [0-9]+, 0 server locks\\)")
  expect_error(registerServer("budget.calculator", calculatorFactory), "already registered")

  unregisterServer("Budget.Calculator")
  for (key in keys) expect_null(QuillServer:::classesKeyValue(key))
  expect_null(GetCOMClassDef(clsid))
  expect_identical(nrow(comRegistered()), 0L)
  expect_output(print(reg), "state: +revoked")
  expect_error(unregisterServer("Budget.Calculator"), "not registered")
})

test_that("clients create independent instances that call into R", {
  on.exit(unregisterAll())
  reg <- registerServer("Budget.Calculator", calculatorFactory)
  first <- comCreate("Budget.Calculator")
  second <- comCreate(tolower(reg$clsid))
  expect_s4_class(first, "COMIDispatch")
  expect_equal(comCall(first, "add", 2, 3), 5)
  expect_equal(comCall(first, "add", 1, 1), 2)
  expect_equal(comCall(second, "add", 10, 5), 15)
  expect_equal(c(comGet(first, "calls"), comGet(second, "calls")), c(2, 1))
})

test_that("failed creations name what was asked for and carry the platform's code", {
  on.exit(unregisterAll())
  registerServer("Budget.Broken", function() stop("no budget today"))
  registerServer("Budget.Hollow", function() 42)
  cases <- list(
    list(what = "Budget.Nothing", name = "CO_E_CLASSSTRING", message = "Budget.Nothing"),
    list(what = "{0BADC0DE-0000-4000-8000-000000000000}", name = "REGDB_E_CLASSNOTREG",
         message = "\\{0BADC0DE-0000-4000-8000-000000000000\\}"),
    list(what = "{0BADC0DE-0000", name = "CO_E_CLASSSTRING", message = "\\{0BADC0DE-0000"),
    list(what = "Budget.Broken", name = "E_FAIL", message = "Cannot create Budget.Broken: no budget today"),
    list(what = "Budget.Hollow", name = "E_FAIL", message = "Budget.Hollow: Expected a server handle"))
  for (case in cases) {
    e <- tryCatch(comCreate(case$what), COMError = function(e) e)
    expect_s3_class(e, "COMError")
    expect_equal(e$name, case$name, info = case$what)
    expect_match(conditionMessage(e), case$message, info = case$what)
  }
  expect_true(any(grepl("Creating Budget.Broken failed: no budget today",
                        logLinesOf(try(comCreate("Budget.Broken"), silent = TRUE)), fixed = TRUE)))
  expect_error(comCreate(c("A", "B")), "one string")
})

test_that("class objects refuse aggregation and count server locks", {
  on.exit(unregisterAll())
  reg <- registerServer("Budget.Calculator", calculatorFactory)
  status <- .Call(testRoutine("R_testClassObjectCalls"), reg$clsid, 3L, 1L)
  expect_equal(QuillServer:::comErrorName(status), "CLASS_E_NOAGGREGATION")
  expect_output(print(reg), "2 server locks")
})

test_that("an instance outlives the registration of its class", {
  on.exit(unregisterAll())
  registerServer("Budget.Calculator", calculatorFactory)
  held <- comCreate("Budget.Calculator")
  unregisterServer("Budget.Calculator")
  expect_equal(tryCatch(comCreate("Budget.Calculator"), COMError = function(e) e$name), "CO_E_CLASSSTRING")
  expect_equal(comCall(held, "add", 20, 22), 42)
})

test_that("a published object is the one clients find, until unpublished", {
  on.exit(unregisterAll())
  counter <- comObject(properties = list(count = 1))
  before <- comAddRef(counter) - 1
  comRelease(counter)
  pub <- publishObject(counter, "Budget.Counter")
  # The table holds a count of its own while the object is published.
  expect_equal(comAddRef(counter) - 1, before + 1)
  comRelease(counter)
  comSet(comGetActive("Budget.Counter"), "count", .value = 7)
  expect_equal(comGet(counter, "count"), 7)
  expect_output(print(pub), "Budget.Counter \\{[0-9A-F-]+\\} \\(cookie [0-9]+\\)")
  expect_equal(QuillServer:::classesKeyValue("Budget.Counter\\CLSID"), pub$clsid)
  # A second object under the same ProgID, in any case, would shadow the first.
  other <- comObject(properties = list(count = 2))
  expect_error(publishObject(other, "budget.COUNTER"),
               "budget.COUNTER is already published: unpublishObject(\"budget.COUNTER\") first",
               fixed = TRUE, class = "QuillServer_error_registration")
  expect_equal(comGet(comGetActive("Budget.Counter"), "count"), 7)

  unpublishObject("budget.counter")
  invisible(gc())
  expect_equal(comAddRef(counter) - 1, before)
  comRelease(counter)
  expect_equal(tryCatch(comGetActive("Budget.Counter"), COMError = function(e) e$name), "CO_E_CLASSSTRING")
  expect_error(unpublishObject(pub), "Nothing of that is published")
  # Once unpublished, the ProgID takes another object.
  unpublishObject(publishObject(other, "Budget.Counter"))
})

test_that("a published object of a registered class is found by the class's ProgID", {
  on.exit(unregisterAll())
  registerServer("Budget.Calculator", calculatorFactory)
  expect_equal(tryCatch(comGetActive("Budget.Calculator"), COMError = function(e) e$name), "MK_E_UNAVAILABLE")
  running <- comCreate("Budget.Calculator")
  pub <- publishObject(running, "Budget.Calculator")
  comCall(comGetActive("Budget.Calculator"), "add", 1, 2)
  expect_equal(comGet(running, "calls"), 1)
  unpublishObject(pub)
  # The class's own keys stay: they belong to the registration.
  expect_equal(QuillServer:::classesKeyValue("Budget.Calculator\\CLSID"), pub$clsid)
})

test_that("revocation at exit takes back everything and leaves held instances working", {
  on.exit(unregisterAll())
  registerServer("Budget.Calculator", calculatorFactory)
  held <- comCreate("Budget.Calculator")
  publishObject(comObject(properties = list(count = 1)), "Budget.Counter")
  QuillServer:::revokeAllServers()
  expectNoRegistrations(c("Budget.Calculator", "Budget.Counter"))
  expect_equal(comCall(held, "add", 1, 2), 3)
})

test_that("a session that exits with servers registered revokes them and deletes its keys", {
  drive <- tempfile("drive-c")
  dir.create(drive)
  on.exit(unlink(drive, recursive = TRUE))
  status <- inFreshProcess(c(
    "invisible(registerServer('Budget.Exit', function() comObject(properties = list(n = 1))))",
    "held <- comCreate('Budget.Exit')",
    "invisible(publishObject(comObject(), 'Budget.Published'))"), env = paste0("QUILL_LOG_DIR=", drive))
  expect_equal(status, 0)
  log <- readLines(file.path(drive, "Quill.err"))
  clsid <- QuillServer:::nameBasedClsid("Budget.Exit")
  for (line in c("Revoked running object 1", "Revoked class object 1",
                 "Deleted registry key HKEY_CURRENT_USER\\Software\\Classes\\Budget.Exit",
                 paste0("Deleted registry key HKEY_CURRENT_USER\\Software\\Classes\\CLSID\\", clsid),
                 "Deleted registry key HKEY_CURRENT_USER\\Software\\Classes\\Budget.Published"))
    expect_true(line %in% log, info = line)
})

test_that("comServe waits the time it is given", {
  elapsed <- system.time(comServe(0.2))[["elapsed"]]
  expect_gte(elapsed, 0.19)
  expect_error(comServe(-1), "`seconds` must be", class = "QuillServer_error_argument")
})

test_that("no registration outlives this file", {
  expectNoRegistrations(c("Budget.Calculator", "Budget.Counter", "Budget.Broken", "Budget.Hollow"))
})
