#' A server object defined by two R functions
#'
#' The raw definition-list server: `lookup(names)` answers a client's
#' `GetIDsOfNames` with one integer dispatch identifier per name (`NA` or -1
#' for a name it does not know), and `invoke(id, flags, args, named)` answers
#' every `Invoke`. `flags` is a logical vector of four: method, property get,
#' property put, property put by reference. `args` is `NULL` or the list of
#' the client's arguments in the order the client stored them, which is last
#' argument first; `named` is `NULL` or the dispatch identifiers of the named
#' arguments, which come first in `args`. An argument the client passed by
#' reference, of any type, is a `"VARIANTReference"` (see
#' [VARIANTReference-class]): `value(ref)` is its value. `destroy()`, when
#' given, runs once when the last client lets go of the object.
#'
#' The result of `invoke` goes back to the client. A result of class
#' `c("COMReturnValue", "COMError")` tells the client the member is not
#' there; any other `"COMError"` (see [COMStop()]) a failure with its code.
#'
#' The handle owns the object's initial count (see [comRelease()]): the
#' object lives while R keeps the handle or a client holds the object, and
#' `destroy` runs at the last release of either side. Returning the handle
#' to a client gives the client a count of its own.
#'
#' Every kind of server takes a `name` (such as `"Budget.Sheet"`), the
#' source (`EXCEPINFO.bstrSource`) of the errors its clients receive; by
#' default the native class name (`serverClass()`). An R error in a server's
#' code reaches the client as `DISP_E_EXCEPTION` with the message and
#' `scode` `E_FAIL`; a `"COMError"` raised or returned (see [COMStop()])
#' with its code as `scode`, except that the dispatch protocol's codes
#' (`DISP_E_MEMBERNOTFOUND`, `DISP_E_UNKNOWNNAME`, `DISP_E_BADPARAMCOUNT`,
#' `DISP_E_PARAMNOTFOUND`, `DISP_E_TYPEMISMATCH`, `DISP_E_BADVARTYPE`,
#' `DISP_E_OVERFLOW`, `DISP_E_NONAMEDARGS`) are `Invoke`'s own status, with
#' no `EXCEPINFO`.
#'
#' @family low-level names
#' @param invoke,lookup functions as described.
#' @param destroy an optional function without arguments.
#' @param name `NULL`, or one non-empty string: the source of the server's
#'   errors, whose last part names its type.
#' @param members `NULL`, or the members the lookup function answers, for
#'   the server's type information (see [comTypeInfo()]): a list whose
#'   elements are `list(name, id, kind, params, optional, help)`, `kind`
#'   one of `"method"` (the default), `"get"`, `"put"` and `"putref"`.
#'   Without it the server offers no type information (`GetTypeInfoCount`
#'   answers 0): only its lookup function knows its names. Members past the
#'   limits of type information (see [comObject()]) are refused.
#' @return the server's handle, an external pointer.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' obj <- definitionServer(
#'   invoke = function(id, flags, args, named) sum(unlist(args)),
#'   lookup = function(names) ifelse(names == "sum", 1L, -1L))
#' serverClass(obj)
#' comRelease(obj)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
definitionServer <- function(invoke, lookup, destroy = NULL, name = NULL, members = NULL) {
  if (!is.function(invoke)) argumentError("invoke", "must be a function")
  if (!is.function(lookup)) argumentError("lookup", "must be a function")
  if (!is.null(destroy) && !is.function(destroy)) argumentError("destroy", "must be a function or NULL")
  described <- if (!is.null(members)) checkDescribable(declaredMembers(members), "members")
  handle <- nameServer(name, .Call(R_RCOMSObject, list(invoke, lookup, destroy)))
  if (!is.null(described)) describeServer(handle, typeDescription(if (is.null(name)) "RCOMSObject" else name,
                                                                  described))
  serverHandle(handle)
}

# Gives the server its name. The name is checked before `handle` is forced,
# so that a bad name makes no server.
nameServer <- function(name, handle, call = sys.call(sys.parent())) {
  if (is.null(checkServerName(name, call))) return(handle)
  .Call(R_setServerName, handle, name)
}

checkServerName <- function(name, call = sys.call(-1L)) {
  if (!is.null(name) && (!is.character(name) || length(name) != 1 || is.na(name) || !nzchar(name)))
    argumentError("name", "must be one non-empty string or NULL", call)
  name
}

#' Read or replace a definition-list server's definition
#'
#' @family low-level names
#' @param obj a definition-list server's handle.
#' @param def the new definition list: invoke function, name-lookup function
#'   and optional destroy function.
#' @return `serverDefinition()`: the current list; `setServerDefinition()`:
#'   the list it replaced. `serverClass()`: the native class name.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' obj <- definitionServer(function(...) 1, function(names) 1L)
#' old <- setServerDefinition(obj, list(function(...) 2, function(names) 1L))
#' length(serverDefinition(obj))
#' serverClass(obj)
#' comRelease(obj)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
serverDefinition <- function(obj) {
  checkDefinitionListServer(obj)
  .Call(R_RCOMSObjectGetDef, obj)
}

#' @rdname serverDefinition
#' @export
setServerDefinition <- function(obj, def) {
  checkDefinitionListServer(obj)
  withArgument(.Call(R_RCOMSObjectSetDef, obj, def), "def", sys.call())
}

checkDefinitionListServer <- function(obj, call = sys.call(-1L)) {
  checkServer(obj, call)
  handle <- if (isS4(obj)) obj@ref else obj
  if (!identical(serverInfo(handle)$kind, "RCOMSObject"))
    argumentError("obj", "must be a server that definitionServer() or comObject() made", call)
}

#' @rdname serverDefinition
#' @export
serverClass <- function(obj) {
  checkServer(obj)
  .Call(R_getNativeQuillClass, obj)
}

#' Servers whose members are R functions
#'
#' Three server kinds that call R functions addressed by position. Use
#' [comObject()] for a server that takes arguments in the client's order;
#' these keep the order of the oldest servers, which callers rely on.
#'
#' **Arguments arrive last first.** A function gets the arguments in the
#' order the client stored them, which is last argument first: a client's
#' `server.sub(10, 3)` calls `sub(3, 10)`, and a property put's new value
#' comes first. Named arguments travel as positional ones: a lookup of
#' argument names answers `DISP_E_UNKNOWNNAME`, with `DISPID_UNKNOWN` in
#' their slots.
#'
#' A member name is matched exactly, and otherwise regardless of letter case
#' when exactly one name fits (a script's `server.Sub` finds `sub`; with
#' both `sub` and `SUB` served, `Sub` is unknown). A name's dispatch
#' identifier is its position from 1: no member is the default member
#' (`DISPID_VALUE`, 0), so a client that asks for the server's value (a
#' script's `"" & server`) gets an error, not a call of the first function.
#'
#' * `environmentServer(generator)` calls `generator()` once and serves the
#'   named functions of the list it returns; functions that the generator
#'   creates share the environment of that one call, so state they keep
#'   there lasts as long as the server. A named list of functions may be
#'   given instead of a generator.
#' * `functionServer(names)` calls the R functions of these names, looked up
#'   from the global environment at every call, so redefining one changes
#'   what the next call runs.
#' * `s4Server(object, generics)` calls the generic functions of these names
#'   with `object` as their first argument: a client's `obj.area()` calls
#'   `area(object)`. By default the generics are those with a method for the
#'   object's class or one it extends (except `show`, `initialize` and
#'   `coerce`).
#'
#' Each gives the server's handle, which owns the server's initial count
#' (see [definitionServer()] and [comRelease()]), and describes its members
#' to clients that ask for type information (see [comTypeInfo()]): each
#' function a method at its position, whose parameters are its formal
#' arguments in the order the client gives them (so last first), a formal
#' with a default optional and `...` taking the rest. A function server's
#' functions, and an S4 server's generics, are described as they are when
#' the server is made (a name with no function yet takes any arguments).
#' Past the limits of type information (4096 functions, 2000 parameters a
#' function; see [comObject()]) the server is served undescribed: it offers
#' no type information.
#'
#' @family low-level names
#' @param generator a function of no arguments that returns a named list of
#'   functions, or such a list.
#' @param names the names of R functions.
#' @param object an S4 object.
#' @param generics the names of generic functions to serve.
#' @param name `NULL`, or the source of the server's errors (see
#'   [definitionServer()]).
#' @return the server's handle, an external pointer (of class
#'   `"RCOMEnvironmentServer"` for an environment server).
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' counter <- environmentServer(function() {
#'   n <- 0
#'   list(add = function(k) n <<- n + k, total = function() n)
#' })
#' comCall(counter, "add", 5)
#' comCall(counter, "total")
#' comRelease(counter)
#'
#' double_it <- function(x) 2 * x
#' funs <- functionServer("double_it")
#' comCall(funs, "double_it", 21)
#' comRelease(funs)
#'
#' setClass("Square", representation(side = "numeric"))
#' setGeneric("area", function(shape) standardGeneric("area"))
#' setMethod("area", "Square", function(shape) shape@side^2)
#' sq <- s4Server(new("Square", side = 3))
#' comCall(sq, "area")
#' comRelease(sq)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
environmentServer <- function(generator, name = NULL) {
  if (is.list(generator)) {
    members <- generator
    generator <- function() members
  }
  if (!is.function(generator))
    argumentError("generator", "must be a function or a named list of functions")
  call <- sys.call()
  checkServerName(name, call)
  definition <- new("EnvironmentServerDefinition", generator = generator)
  handle <- nameServer(name, withArgument(.Call(R_RCOMEnvironmentObject, definition), "generator", call))
  served <- .Call(R_heldFunctions, handle)
  describePositional(handle, if (is.null(name)) "RCOMEnvironmentObject" else name,
                     positionalMembers(names(served), served))
  serverHandle(handle)
}

#' @rdname environmentServer
#' @export
functionServer <- function(names, name = NULL) {
  if (!is.character(names))
    argumentError("names", "must be the names of R functions: a character vector")
  checkServerName(name)
  handle <- nameServer(name, .Call(R_RCOMFunctionsObject, names))
  functions <- lapply(names, function(f) get0(f, envir = globalenv(), mode = "function",
                                              ifnotfound = function(...) NULL))
  describePositional(handle, if (is.null(name)) "RCOMFunctionsObject" else name,
                     positionalMembers(names, functions))
  serverHandle(handle)
}

#' @rdname environmentServer
#' @export
s4Server <- function(object, generics = s4Generics(object), name = NULL) {
  if (!isS4(object)) argumentError("object", "must be an S4 object")
  if (!is.character(generics) || anyNA(generics))
    argumentError("generics", "must be the names of generic functions: a character vector without NA")
  checkServerName(name)
  handle <- nameServer(name, .Call(R_RCOMS4Object, object, generics))
  # A generic's first formal is the object itself: the client gives the rest.
  functions <- lapply(generics, function(g) {
    f <- getGeneric(g, mustFind = FALSE)
    if (is.null(f)) f <- function(object, ...) NULL
    rest <- function() NULL
    formals(rest) <- formals(args(f))[-1]
    rest
  })
  describePositional(handle, if (is.null(name)) "RCOMS4Object" else name, positionalMembers(generics, functions))
  serverHandle(handle)
}

# The definition of an environment server: the library calls its generator.
setClass("EnvironmentServerDefinition", representation(generator = "function"))

# Generic functions with a method whose first argument is the object's class
# or one it extends.
s4Generics <- function(object) {
  classes <- is(object)
  generics <- getGenerics()
  served <- vapply(seq_along(generics), function(i) {
    f <- getGeneric(generics[[i]], package = generics@package[[i]])
    !is.null(f) && any(vapply(classes, function(cl) existsMethod(f, cl), NA))
  }, NA)
  setdiff(unique(as.vector(generics)[served]), c("show", "initialize", "coerce"))
}
