#' Call COM objects the way R calls anything
#'
#' Server handles and `"COMIDispatch"` references answer R's own operators,
#' as reference class and R6 objects do, on top of [comCall()], [comGet()]
#' and [comSet()]:
#'
#' * `x$Member(...)` calls a member, method or property get alike
#'   ([comCall()]'s call kind). Where the object's type information says
#'   that `Member` is a property that needs no argument, `x$Member` is its
#'   value at once, so that chains read as in a macro:
#'   `book$Sheets$Item(1)$Name`. Otherwise (a method, a property with
#'   indices, or an object without type information) `x$Member` is a
#'   function to call; `$` on that function gets the member's value first
#'   and goes on from there.
#' * `x[["Prop"]]` gets a property, `x[["Prop", i]]` with indices;
#'   `x[["Prop"]] <- v` and `x$Prop <- v` put it.
#' * `names(x)` lists the members the type information describes (`NULL`
#'   when the object has none), and the console's completion after `x$`
#'   offers them.
#'
#' Names are looked up as [comCall()] looks them up, by the object itself:
#' the package's servers match them regardless of letter case.
#'
#' @family calling
#' @param x a server handle or a `"COMIDispatch"` reference.
#' @param name,i the member's name.
#' @param j,... a property's indices (`j` the first after the name, as the
#'   `[[` generic names it).
#' @param value the property's new value.
#' @param pattern the completion's prefix, as a regular expression.
#' @return `$`: the property's value or a function that calls the member;
#'   `[[`: the property's value; the replacement forms: `x`; `names()`: a
#'   character vector or `NULL`.
#' @seealso [comCall()] for the verbs these use, [comTypeInfo()] for what
#'   `names()` reads.
#' @name rStyleCalls
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' sheet <- comObject(properties = list(name = "Budget"))
#' book <- comObject(methods = list(item = function(i) sheet, count = function() 1L),
#'                   properties = list(title = "Plans"))
#' book$Title
#' book$Item(1)$Name
#' book$count()
#' book[["title"]] <- "Plans 2027"
#' book$Title
#' names(book)
#' comRelease(book)
#' comRelease(sheet)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
NULL

# A member is a value at `$` when the type information describes a property
# get that takes no argument and no method of that name.
memberIsValue <- function(obj, name) {
  members <- describedMembers(obj)
  if (is.null(members)) return(FALSE)
  rows <- members[tolower(members$name) == tolower(name), , drop = FALSE]
  any(rows$kind == "get" & lengths(rows$params) == 0L) && !any(rows$kind == "method")
}

# The members an object describes, or NULL when it describes none.
describedMembers <- function(obj) {
  tryCatch(comTypeInfo(obj), error = function(e) NULL)
}

dollarMember <- function(x, name) {
  if (memberIsValue(x, name)) return(comGet(x, name))
  member <- function(...) comCall(x, name, ...)
  structure(member, class = "COMMember", object = x, member = name)
}

dollarAssign <- function(x, name, value) {
  comSet(x, name, .value = value)
  x
}

bracketMember <- function(x, i, ...) comGet(x, i, ...)

bracketAssign <- function(x, i, ..., value) {
  comSet(x, i, ..., .value = value)
  x
}

describedNames <- function(x) {
  members <- describedMembers(x)
  if (is.null(members)) return(NULL)
  unique(members$name)
}

completions <- function(x, pattern = "") grep(pattern, describedNames(x), value = TRUE)

#' @rdname rStyleCalls
#' @export
`$.COMServer` <- function(x, name) dollarMember(x, name)

#' @rdname rStyleCalls
#' @export
`$<-.COMServer` <- function(x, name, value) dollarAssign(x, name, value)

#' @rdname rStyleCalls
#' @export
`[[.COMServer` <- function(x, i, ...) bracketMember(x, i, ...)

#' @rdname rStyleCalls
#' @export
`[[<-.COMServer` <- function(x, i, ..., value) bracketAssign(x, i, ..., value = value)

#' @rdname rStyleCalls
#' @export
names.COMServer <- function(x) describedNames(x)

#' @rdname rStyleCalls
#' @rawNamespace S3method(utils::.DollarNames, COMServer)
.DollarNames.COMServer <- function(x, pattern = "") completions(x, pattern)

#' @rdname rStyleCalls
#' @rawNamespace S3method(utils::.DollarNames, COMIDispatch)
.DollarNames.COMIDispatch <- function(x, pattern = "") completions(x, pattern)

#' @rdname rStyleCalls
#' @export
setMethod("$", "COMIDispatch", function(x, name) dollarMember(x, name))

#' @rdname rStyleCalls
#' @export
setReplaceMethod("$", "COMIDispatch", function(x, name, value) dollarAssign(x, name, value))

#' @rdname rStyleCalls
#' @export
setMethod("[[", "COMIDispatch", function(x, i, j, ...) {
  if (missing(j)) bracketMember(x, i, ...) else bracketMember(x, i, j, ...)
})

#' @rdname rStyleCalls
#' @export
setReplaceMethod("[[", "COMIDispatch", function(x, i, j, ..., value) {
  if (missing(j)) bracketAssign(x, i, ..., value = value) else bracketAssign(x, i, j, ..., value = value)
})

#' @rdname rStyleCalls
#' @export
setMethod("names", "COMIDispatch", function(x) describedNames(x))

# `$` on a member that was not called: its value first, then the name.
#' @export
`$.COMMember` <- function(x, name) {
  value <- x()
  do.call(`$`, list(value, name))
}

#' @export
format.COMMember <- function(x, ...) {
  sprintf("<COM member %s of %s>", attr(x, "member"), objectLabel(attr(x, "object")))
}

#' @export
print.COMMember <- function(x, ...) {
  cat(format(x), "\n", sep = "")
  invisible(x)
}
