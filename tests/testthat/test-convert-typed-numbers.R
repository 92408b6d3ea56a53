# Currency, dates and decimals, the package's and R's own, on their way to a
# client: each value in its own type, arrays of them, and nothing the type
# cannot hold.

received <- function(x) variantInfo(withGcTorture(rToVariant(x)))

# Runs code with the session's time zone set to tz.
withTimeZone <- function(tz, code) {
  old <- Sys.getenv("TZ", unset = NA)
  Sys.setenv(TZ = tz)
  on.exit(if (is.na(old)) Sys.unsetenv("TZ") else Sys.setenv(TZ = old))
  force(code)
}

manyCases <- list(
  list(x = new("COMCurrency", c(1.5, 2.5, 3.5)), type = "VT_CY", values = list(1.5, 2.5, 3.5)),
  list(x = new("COMDate", c(38000, 2.5)), type = "VT_DATE", values = list(38000, 2.5)),
  list(x = new("COMDecimal", c(2, -3.25)), type = "VT_DECIMAL", values = list(2, -3.25)),
  # Before 30 December 1899 whole days count back, the time of day forward.
  list(x = as.Date(c("2024-01-01", "1899-12-29")), type = "VT_DATE", values = list(45292, -1)),
  list(x = as.POSIXct(c("2024-01-01 06:00", "1899-12-29 18:00")), type = "VT_DATE",
       values = list(45292.25, -1.75))
)

test_that("several typed numbers or R dates travel as an array of their type", {
  expectNoLeaks(local(for (case in manyCases) {
    label <- paste(class(case$x)[1], case$type)
    info <- received(case$x)
    expect_identical(info$typeName, paste0("VT_ARRAY|", case$type), label = label)
    expect_identical(info$dims, length(case$x), label = label)
    expect_identical(info$lbounds, 0L, label = label)
    expect_identical(elementValues(info), case$values, label = label)
  }))
})

test_that("for script hosts they travel as VARIANTs of their type", {
  old <- variantArrays(TRUE)
  on.exit(variantArrays(old))
  for (case in manyCases) {
    info <- received(case$x)
    expect_identical(info$typeName, "VT_ARRAY|VT_VARIANT")
    expect_identical(elementTypes(info), rep(case$type, length(case$x)))
    expect_identical(elementValues(info), case$values)
  }
})

test_that("a value its type cannot hold is an R error, never another type", {
  refused <- list(
    list(x = new("COMCurrency", 1e300), message = "currency value out of range: 1e+300"),
    list(x = new("COMCurrency", -922337203685478), message = "currency value out of range"),
    list(x = new("COMDate", 1e10), message = "date value out of range"),
    list(x = new("COMDate", 2958466), message = "date value out of range"),  # 1 January 10000
    list(x = new("COMDate", -657435), message = "date value out of range"),  # before the year 100
    list(x = new("COMDecimal", 1e29), message = "decimal value out of range"),
    list(x = new("COMDecimal", Inf), message = "decimal value out of range"),
    list(x = .Date(2958466 - 25569), message = "date value out of range"),
    # One element out of range refuses the array, which is freed.
    list(x = new("COMCurrency", c(1, 2, 1e300)), message = "currency value out of range"),
    list(x = list("a", new("COMDate", c(1, -1e7))), message = "date value out of range")
  )
  expectNoLeaks(local(for (case in refused)
    expect_error(torturedError(rToVariant(case$x)), case$message, fixed = TRUE,
                 label = deparse(case$x)[1])))

  edges <- list(
    list(x = new("COMCurrency", 922337203685477), type = "VT_CY", value = 922337203685477),
    list(x = new("COMCurrency", -922337203685477), type = "VT_CY", value = -922337203685477),
    list(x = new("COMDate", 2958465.5), type = "VT_DATE", value = 2958465.5),
    list(x = new("COMDate", -657434.5), type = "VT_DATE", value = -657434.5),
    list(x = new("COMDecimal", 7.9e28), type = "VT_DECIMAL", value = 7.9e28)
  )
  for (case in edges) {
    info <- received(case$x)
    expect_identical(info$typeName, case$type)
    expect_equal(info$value, case$value)
  }
})

test_that("a client receives an out-of-range value as DISP_E_EXCEPTION", {
  obj <- comObject(methods = list(price = function() new("COMCurrency", c(1, 1e300)),
                                  when = function() new("COMDate", 1e10)))
  on.exit(comRelease(obj))
  for (case in list(c("price", "currency value out of range"),
                    c("when", "date value out of range"))) {
    e <- comErrorOf(comCall(obj, case[1]))
    expect_identical(e$status, hresult("DISP_E_EXCEPTION"))
    expect_match(e$description, case[2], fixed = TRUE)
  }
})

test_that("a POSIXct travels as its wall-clock time in the session's time zone", {
  withTimeZone("America/New_York", {
    instants <- as.POSIXct(c("2024-01-01 23:00:00", "2024-07-01 22:00:00"), tz = "UTC")
    # 18:00 in New York, in winter and in summer time alike.
    expect_identical(elementValues(received(instants)), list(45292.75, 45474.75))
    expect_identical(received(instants[1])$value, 45292.75)
    expect_identical(received(as.Date("2024-01-01"))$value, 45292)
  })
})

test_that("a COMDate gives its calendar day and its local time", {
  dates <- new("COMDate", c(45292.75, -1.25, 0))
  expect_identical(as.Date(dates), as.Date(c("2024-01-01", "1899-12-29", "1899-12-30")))
  expect_equal(as.POSIXct(dates, tz = "UTC"),
               as.POSIXct(c("2024-01-01 18:00", "1899-12-29 06:00", "1899-12-30 00:00"),
                          tz = "UTC"))
  withTimeZone("America/New_York", {
    summer <- as.POSIXct(new("COMDate", 45474.75))
    expect_equal(as.numeric(summer), as.numeric(as.POSIXct("2024-07-01 22:00:00", tz = "UTC")))
    # And back: the client sees the same wall clock.
    expect_identical(received(summer)$value, 45474.75)
  })
})

test_that("R dates reach a client as dates, and come back as COMDates", {
  today <- Sys.Date()
  obj <- comObject(methods = list(today = function() today, same = function(d) d))
  on.exit(comRelease(obj))
  got <- comCall(obj, "today")
  expect_s4_class(got, "COMDate")
  expect_identical(as.Date(got), today)
  expect_identical(as.Date(comCall(obj, "same", today)), today)
})

test_that("subsetting, combining, repeating and formatting keep a typed number's class", {
  kinds <- list(new("COMCurrency", c(12.5, 3, 7)), new("COMDate", c(45292, 45292.5, 1)),
                new("COMDecimal", c(2, -3.25, 1)), new("HResult", c(0, 1, -2147467259)))
  for (x in kinds) {
    cls <- class(x)[1]
    same <- function(value, numbers, what) {
      expect_s4_class(value, cls)
      expect_identical(as.numeric(value), numbers, label = paste(cls, what))
    }
    same(x[1], as.numeric(x)[1], "[")
    same(x[-1], as.numeric(x)[-1], "[-")
    same(x[[2]], as.numeric(x)[2], "[[")
    same(c(x, x[1]), c(as.numeric(x), as.numeric(x)[1]), "c")
    same(rep(x, 2), rep(as.numeric(x), 2), "rep")
    same(rep(x[1], times = 3), rep(as.numeric(x)[1], 3), "rep times")
    expect_identical(format(x[2:3]), format(x)[2:3], label = cls)
    # Different classes make plain numbers: dates never pass for money.
    expect_identical(c(x[1], new(if (cls == "COMDate") "COMCurrency" else "COMDate", 5)),
                     c(as.numeric(x)[1], 5), label = cls)
    # Shape and names survive subsetting and formatting.
    m <- x[c(1, 2, 3, 1)]
    dim(m) <- c(2L, 2L)
    expect_s4_class(m[, 2], cls)
    expect_identical(dim(format(m)), c(2L, 2L))
    expect_identical(dim(m[1, , drop = FALSE]), c(1L, 2L))
  }
})

test_that("arrays of dates, currency and decimals come back typed like their scalars", {
  cases <- list(
    list(v = rToVariant(as.Date(c("2024-01-01", "2024-06-01"))), expect = new("COMDate", c(45292, 45444))),
    list(v = variant(c(45292, 45293), "VT_ARRAY|VT_DATE"), expect = new("COMDate", c(45292, 45293))),
    list(v = variant(c(1.5, 2), "VT_ARRAY|VT_CY"), expect = new("COMCurrency", c(1.5, 2))),
    list(v = variant(c(2, 3.5), "VT_ARRAY|VT_DECIMAL"), expect = new("COMDecimal", c(2, 3.5))),
    list(v = variant(list(variant(45292, "VT_DATE"), variant(45293, "VT_DATE")), "VT_ARRAY|VT_VARIANT"),
         expect = new("COMDate", c(45292, 45293))),
    # By reference too, where each element takes the element-by-element way.
    list(v = variant(list(variant(45292, "VT_BYREF|VT_DATE"), variant(45293, "VT_DATE")),
                     "VT_ARRAY|VT_VARIANT"), expect = new("COMDate", c(45292, 45293)))
  )
  for (case in cases) expect_identical(withGcTorture(variantToR(case$v)), case$expect)
  expect_identical(as.Date(variantToR(cases[[1]]$v)), as.Date(c("2024-01-01", "2024-06-01")))
})

test_that("an R client tells a foreign object's dates from its numbers", {
  obj <- comObject(methods = list(
    dates = function() variant(c(45292, 45293), "VT_ARRAY|VT_DATE"),
    mixed = function() variant(list(variant(45292, "VT_DATE"), variant(45293, "VT_DATE"), 42),
                               "VT_ARRAY|VT_VARIANT"),
    moneyAndDate = function() variant(list(variant(1, "VT_CY"), variant(1, "VT_DATE")),
                                      "VT_ARRAY|VT_VARIANT")))
  on.exit(comRelease(obj))
  dates <- comCall(obj, "dates")
  expect_s4_class(dates, "COMDate")
  expect_identical(as.Date(dates), as.Date(c("2024-01-01", "2024-01-02")))
  mixed <- comCall(obj, "mixed")
  expect_type(mixed, "list")
  expect_identical(lapply(mixed, function(x) class(x)[1]), list("COMDate", "COMDate", "numeric"))
  expect_identical(vapply(comCall(obj, "moneyAndDate"), function(x) class(x)[1], ""),
                   c("COMCurrency", "COMDate"))
})

test_that("a date-time read back from a client is == to itself, to the millisecond", {
  withTimeZone("Europe/Paris", {
    # The time of day the package's own format() shows, and every second of
    # a day that crosses a change to summer time.
    afternoon <- as.POSIXct("2024-05-06 13:45:10")
    expect_identical(format(as.POSIXct(variantToR(rToVariant(afternoon)))), "2024-05-06 13:45:10")
    seconds <- as.POSIXct("2024-03-30 12:00:00") + seq(0, 86400, by = 7)
    back <- as.POSIXct(variantToR(rToVariant(seconds)))
    expect_true(all(back == seconds))
    # Milliseconds, the platform's resolution, survive; format() shows them.
    exact <- as.POSIXct("2024-05-06 13:45:10") + 0.25
    date <- variantToR(rToVariant(exact))
    expect_true(as.POSIXct(date) == exact)
    expect_identical(format(date), "2024-05-06 13:45:10.250")
  })
  # A date a hair before midnight is the next day, as format() shows it.
  late <- new("COMDate", 45292 + 1 - 1e-10)
  expect_identical(as.Date(late), as.Date("2024-01-02"))
  expect_identical(format(late), "2024-01-02")
})
