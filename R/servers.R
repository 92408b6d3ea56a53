#' A server object defined by two R functions
#'
#' The raw definition-list server: `lookup(names)` answers a client's
#' `GetIDsOfNames` with one integer dispatch identifier per name (`NA` or -1
#' for a name it does not know), and `invoke(id, flags, args, named)` answers
#' every `Invoke`. `flags` is a logical vector of four: method, property get,
#' property put, property put by reference. `args` is `NULL` or the list of
#' the client's arguments in the order the client stored them, which is last
#' argument first; `named` is `NULL` or the dispatch identifiers of the named
#' arguments, which come first in `args`. `destroy()`, when given, runs once
#' when the last client lets go of the object.
#'
#' The result of `invoke` goes back to the client. A result of class
#' `c("COMReturnValue", "COMError")` tells the client the member is not
#' there; any other `"COMError"` (see [COMStop()]) a failure with its code.
#'
#' The handle holds no COM reference of its own: the object starts with a
#' count of one, which the first client that receives it takes over.
#'
#' @param invoke,lookup functions as described.
#' @param destroy an optional function without arguments.
#' @return the server's handle, an external pointer.
#' @export
#' @examples
#' obj <- definitionServer(
#'   invoke = function(id, flags, args, named) sum(unlist(args)),
#'   lookup = function(names) ifelse(names == "sum", 1L, -1L))
#' serverClass(obj)
#' comRelease(obj)
definitionServer <- function(invoke, lookup, destroy = NULL) {
  .Call(R_RCOMSObject, list(invoke, lookup, destroy))
}

#' Read or replace a definition-list server's definition
#'
#' @param obj a definition-list server's handle.
#' @param def the new definition list: invoke function, name-lookup function
#'   and optional destroy function.
#' @return `serverDefinition()`: the current list; `setServerDefinition()`:
#'   the list it replaced. `serverClass()`: the native class name.
#' @export
#' @examples
#' obj <- definitionServer(function(...) 1, function(names) 1L)
#' old <- setServerDefinition(obj, list(function(...) 2, function(names) 1L))
#' length(serverDefinition(obj))
#' serverClass(obj)
#' comRelease(obj)
serverDefinition <- function(obj) {
  .Call(R_RCOMSObjectGetDef, obj)
}

#' @rdname serverDefinition
#' @export
setServerDefinition <- function(obj, def) {
  .Call(R_RCOMSObjectSetDef, obj, def)
}

#' @rdname serverDefinition
#' @export
serverClass <- function(obj) {
  .Call(R_getNativeQuillClass, obj)
}
