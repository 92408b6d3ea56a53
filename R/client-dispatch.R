#' Call a COM object through IDispatch
#'
#' The `IDispatch` half of the package's automation client. Every call goes
#' through the object's virtual table, exactly as a script host's or a
#' spreadsheet macro's would: names are looked up with `GetIDsOfNames`, calls
#' made with `Invoke`, R arguments converted to `VARIANT`s by the library's
#' own conversion (the one a server's results take) and the result converted
#' back (the one a server's arguments take). They work on server handles and
#' on `"COMIDispatch"` references alike, so they are the way to try and test
#' a server before a real client uses it.
#'
#' The everyday verbs take R arguments in the client's order, as a macro
#' writes them, and store them last first, as every client does:
#'
#' * `comCall(.obj, .name, ...)` calls a method. Named arguments in `...`
#'   travel as named arguments: their identifiers are looked up together
#'   with the method's name.
#' * `comGet(.obj, .name, ...)` gets a property; the arguments in `...` are
#'   its indices.
#'
#' Both send what a macro's `x = obj.Name(...)` sends for a member whose
#' value it uses, method or property get (`wFlags` 3), so that either
#' reaches a method and a property alike, as in the platform's own
#' languages; [comInvoke()] sends one call kind alone.
#' * `comValue(.obj, ...)` calls the object's default member
#'   (`DISPID_VALUE`, 0), method or property get, as a macro's `obj(1)` or
#'   a script's use of the object as a value does.
#' * `comSet(.obj, .name, ..., .value)` puts a property
#'   (`DISPATCH_PROPERTYPUT`): `.value` goes first, under the named-argument
#'   identifier `DISPID_PROPERTYPUT` (-3), then the indices in `...` (named
#'   ones first, as in `comCall()`).
#'
#' The verbs' own arguments start with a dot, so that every other name in
#' `...` reaches the member: `comCall(g, "hello", name = "Ada")` passes the
#' member's argument `name`, and `comSet(x, "Item", value = 1, .value = 2)`
#' puts 2 with the index argument `value` 1.
#'
#' The lower level is `comIDs(obj, names)`, the dispatch identifiers of a
#' member name and its argument names, and `comInvoke()`, one `Invoke` with
#' exactly the arguments given: `args` in `rgvarg` order (last argument
#' first, named ones at the front), `named` the identifiers of the named
#' ones. An argument may be an R-held `VARIANT` made with [variant()], which
#' is passed as it is; a by-reference `VARIANT` lets the server write into
#' its target, which [variantInfo()] then shows.
#'
#' With `raw = TRUE`, `comInvoke()` gives `list(value, args)`: the result as
#' an R-held `VARIANT`, exactly as the server wrote it (`NULL` when no result
#' was asked for), and the arguments as the call left them, each an R-held
#' `VARIANT`.
#'
#' The server's R code sees the handlers of the R code around the call:
#' its warnings and messages reach `withCallingHandlers()`,
#' `suppressWarnings()` and `suppressMessages()` as they are raised, and an
#' exiting handler (`tryCatch(..., warning = )`) or a restart takes them once
#' the COM call has returned, as when an R function is called directly. Its
#' errors never leave the server: they come back as the call's failure.
#'
#' A failed call raises an R error of class `"COMError"` (see [COMStop()])
#' with the fields `code` (the `HRESULT`, an integer), `name` (its symbolic
#' name, `NA` when it has none) and, when the server described the failure
#' in its `EXCEPINFO`, `description` (also the message), `source`, `scode`
#' and `status` (what `Invoke` returned, `DISP_E_EXCEPTION`); `code` is then
#' the server's own error code, `scode`, as a macro's `Err.Number` is. A
#' failure without a description has the code's text as its message.
#'
#' @family calling
#' @param obj a server handle or a `"COMIDispatch"` reference.
#' @param names the member name, then the names of arguments to look up.
#' @param dispid the member's dispatch identifier.
#' @param kind the call kind: the `wFlags` number (1 method, 2 property get,
#'   4 property put, 8 property put by reference, or a sum of them), or the
#'   names `"method"`, `"get"`, `"put"`, `"putref"` (several are combined).
#' @param args the arguments, in `rgvarg` order.
#' @param named the named-argument identifiers of the first `length(named)`
#'   elements of `args`.
#' @param raw `TRUE` to have the result and the arguments as R-held
#'   `VARIANT`s.
#' @param result `FALSE` to pass no result `VARIANT`, as a statement call or a
#'   property put does, `TRUE` to pass one; `NULL`, the default, passes one
#'   unless `kind` is a put.
#' @param .obj a server handle or a `"COMIDispatch"` reference.
#' @param .name the member name.
#' @param ... the call's arguments, in the client's order; any name, `obj`,
#'   `name` and `value` included, is an argument of the member.
#' @param .value the new value of the property.
#' @return `comIDs()`: an integer vector of dispatch identifiers.
#'   `comInvoke()`, `comCall()`, `comGet()`: the result converted to R
#'   (`NULL` for none), or with `raw = TRUE` the list described above.
#'   `comSet()`: `.value`, invisibly.
#' @seealso [comObject()] to make a server, [comQueryInterface()] for the
#'   `IUnknown` half.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' calc <- comObject(methods = list(add = function(x, y) x + y),
#'                   properties = list(precision = 2L))
#' comCall(calc, "Add", 1, 2)
#' comCall(calc, "add", y = 10, 1)
#' comSet(calc, "Precision", .value = 4L)
#' comGet(calc, "precision")
#' comIDs(calc, c("add", "y"))
#' items <- comObject(methods = list(item = function(i) letters[i]), default = "item")
#' comValue(items, 2)
#' comRelease(items)
#' # what a script host sends for x = calc.add(1, 2): wFlags 3, arguments last first
#' comInvoke(calc, comIDs(calc, "add"), c("method", "get"), list(2, 1))
#' # the exact VARIANT the server answered
#' variantInfo(comInvoke(calc, 1L, "method", list(2L, 1L), raw = TRUE)$value)$typeName
#' tryCatch(comCall(calc, "add", "a", 1), COMError = function(e) e$name)
#' comRelease(calc)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
comIDs <- function(obj, names) .Call(R_comIDs, obj, names)

#' @rdname comIDs
#' @export
comInvoke <- function(obj, dispid, kind, args = list(), named = NULL, raw = FALSE, result = NULL) {
  .Call(R_comInvokeVerb, obj, dispid, kind, args, named, raw, result, "obj")
}

#' @rdname comIDs
#' @export
comCall <- function(.obj, .name, ...) .Call(R_comCallByName, .obj, .name, 3L, list(...), NULL)

#' @rdname comIDs
#' @export
comGet <- function(.obj, .name, ...) .Call(R_comCallByName, .obj, .name, 3L, list(...), NULL)

#' @rdname comIDs
#' @export
comValue <- function(.obj, ...) {
  args <- list(...)
  if (!is.null(names(args)) && any(nzchar(names(args))))
    argumentError("...", "must be unnamed: the default member is called by position")
  .Call(R_comInvokeVerb, .obj, 0L, 3L, rev(args), NULL, FALSE, NULL, ".obj")
}

#' @rdname comIDs
#' @export
comSet <- function(.obj, .name, ..., .value) {
  if (missing(.value)) {
    # A caller who wrote `value =` most likely meant the new value: say where it went.
    member <- if ("value" %in% names(list(...))) " (`value =` goes to the member as its argument `value`)" else ""
    argumentError(".value", sprintf("is missing: the new value is given as `.value =`, as in comSet(obj, name, .value = x)%s",
                                    member))
  }
  .Call(R_comCallByName, .obj, .name, 4L, list(...), list(.value))
  invisible(.value)
}

DISPID_PROPERTYPUT <- -3L

.callKinds <- c(method = 1L, get = 2L, put = 4L, putref = 8L)

# The condition of a server's R code whose call is a function value itself
# (the library calls the server's functions so, which deparses to their
# whole source), with that function's name in its place: the member's, or
# invoke, lookup or destroy of a definition list.
namedServerCall <- function(condition, obj, member) {
  call <- conditionCall(condition)
  if (!is.call(call) || !is.function(call[[1]])) return(condition)
  name <- serverFunctionName(serverHeldValue(obj), call[[1]], member)
  if (!is.null(name)) {
    call[[1]] <- as.name(name)
    condition$call <- call
  }
  condition
}

serverFunctionName <- function(held, fun, member) {
  same <- function(functions) which(vapply(functions, identical, NA, fun))
  if (is.list(held) && length(held) >= 4 && inherits(held[[4]], "QuillMemberTable")) {
    table <- held[[4]]
    at <- same(table$methods)
    if (length(at) == 0) return(NULL)
    key <- table$keys[[at[[1]]]]
    return(if (is.character(member) && identical(tolower(member), key)) member else key)
  }
  if (is.list(held)) {
    at <- same(held)
    if (length(at) == 0) return(NULL)
    name <- if (is.null(names(held))) "" else names(held)[[at[[1]]]]
    if (nzchar(name)) return(name)
    return(c("invoke", "lookup", "destroy")[at[[1]]])
  }
  if (is.character(member)) member
}
