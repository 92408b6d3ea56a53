# R's own operators on server handles and references: `$`, `[[`, their
# replacement forms, names() and completion.

# A book whose item() hands out a sheet: a chain crosses a reference.
bookAndSheet <- function() {
  sheet <- comObject(properties = list(name = "Budget", cells = 1:3))
  book <- comObject(methods = list(item = function(i) sheet, count = function() 1L,
                                   sub = function(x, y) x - y),
                    properties = list(title = "Plans"))
  list(book = book, sheet = sheet)
}

test_that("`$` is a property's value, or a function calling the member in the client's order", {
  objects <- bookAndSheet()
  book <- objects$book
  expect_identical(book$Title, "Plans")
  expect_identical(book$title, "Plans")
  expect_identical(book$Sub(10, 3), 7)
  expect_identical(book$Sub(y = 3, 10), 7)
  expect_identical(book$Count(), 1L)
  expect_s3_class(book$Count, "COMMember")
  expect_match(format(book$Count), "<COM member Count of ")
  comRelease(book)
  comRelease(objects$sheet)
})

test_that("chains go through the references members return, and through uncalled members", {
  objects <- bookAndSheet()
  book <- objects$book
  sheet <- book$Item(1)
  expect_s4_class(sheet, "COMIDispatch")
  expect_identical(book$Item(1)$Name, "Budget")
  expect_identical(sheet$Cells, 1:3)
  # A definition-list server without members describes none: `$` gives a
  # function, whose own `$` takes the member's value first.
  shelf <- definitionServer(function(id, flags, args, named) objects$book, function(names) 1L)
  expect_s3_class(shelf$first, "COMMember")
  expect_identical(shelf$first$Title, "Plans")
  comRelease(shelf)
  comRelease(book)
  comRelease(objects$sheet)
})

test_that("`[[` gets, with indices; `[[<-` and `$<-` put, on handles and references alike", {
  objects <- bookAndSheet()
  book <- objects$book
  reference <- comCall(book, "item", 1)$Name
  expect_identical(reference, "Budget")
  sheet <- book[["item", 1]]
  expect_s4_class(sheet, "COMIDispatch")
  expect_identical(sheet[["name"]], "Budget")

  book[["title"]] <- "Plans 2027"
  expect_identical(comGet(book, "Title"), "Plans 2027")
  book$Title <- "Plans 2028"
  expect_identical(book[["TITLE"]], "Plans 2028")
  sheet$Name <- "Costs"
  sheet[["cells"]] <- 4:5
  # The reference is still the same object, seen through the server's handle.
  expect_identical(comGet(objects$sheet, "name"), "Costs")
  expect_identical(comGet(objects$sheet, "cells"), 4:5)
  expect_s3_class(book, "COMServer")
  comRelease(sheet)
  comRelease(book)
  comRelease(objects$sheet)
})

test_that("names() lists the described members and completion offers them", {
  objects <- bookAndSheet()
  book <- objects$book
  expect_setequal(names(book), c("item", "count", "sub", "title"))
  expect_setequal(names(book$Item(1)), c("name", "cells"))
  expect_identical(utils::.DollarNames(book, "^t"), "title")
  expect_identical(utils::.DollarNames(book$Item(1), "^c"), "cells")
  shelf <- definitionServer(function(id, flags, args, named) 1, function(names) 1L)
  expect_null(names(shelf))
  expect_identical(utils::.DollarNames(shelf, ""), character())
  comRelease(shelf)
  comRelease(book)
  comRelease(objects$sheet)
})

test_that("a member the object does not have fails as comCall() fails", {
  objects <- bookAndSheet()
  book <- objects$book
  err <- expect_error(book$Missing(), class = "COMError")
  expect_identical(err$name, "DISP_E_UNKNOWNNAME")
  expect_error(book$Missing <- 1, class = "COMError")
  comRelease(book)
  comRelease(objects$sheet)
})
