#' Make a COM object from R methods and properties
#'
#' The everyday way to serve a client. `comObject()` builds a
#' definition-list server (see [definitionServer()]) that behaves the way
#' Automation clients expect of an object:
#'
#' * **Methods** are R functions that receive the client's arguments in the
#'   client's order: `obj.Add(1, 2)` calls `add(1, 2)`. Their result goes
#'   back to the client. Named arguments (`obj.Add y:=2, x:=1` in VBA) are
#'   matched to the function's formal arguments by name; an argument the
#'   client omits (it sends `VT_ERROR` with `DISP_E_PARAMNOTFOUND`) reaches
#'   the function as a missing argument, so its default applies.
#' * **Properties** are values a client gets (`x = obj.Precision`) and puts
#'   (`obj.Precision = 4`); those named in `readOnly` refuse a put with
#'   `DISP_E_MEMBERNOTFOUND`. Methods see the properties as variables and
#'   can change them with `<<-`. A property that holds an object (a
#'   server's handle, a `"COMIDispatch"` reference) passes the arguments of
#'   a get or a put on to that object's default member, as object models
#'   do: `obj.Items(2)` is `obj.Items.Item(2)`. A method's arguments are its
#'   own: one called with more than it takes answers `DISP_E_BADPARAMCOUNT`
#'   (it is not called, and its result is not indexed).
#' * Member and argument names are matched without regard to letter case.
#' * `default` names the member that answers `DISPID_VALUE` (0): a client's
#'   `obj(1)`, and the value a client takes of the object itself.
#' * `destroy`, a function of no arguments, runs once, at the last release
#'   of the object (by R's handle or by a client). It may still call the
#'   object (to save on close, say); a reference it keeps afterwards reaches
#'   a destroyed object, whose calls fail with "the server was destroyed".
#' * `enumerate`, a function of no arguments that sees the properties as
#'   methods do, gives what a client's
#'   `For Each x In obj` walks: a list or vector, whose elements reach the
#'   client converted as results are. The object then answers
#'   `DISPID_NEWENUM` (-4, the member `_NewEnum`) with a new `IEnumVARIANT`
#'   over the value `enumerate()` returns at that moment; see
#'   [collection()] and [comItems()].
#' * `name` (such as `"Budget.Sheet"`) is the source of its errors
#'   (`EXCEPINFO.bstrSource`, `Err.Source` in a macro); by default the
#'   native class name.
#'
#' It serves what script hosts really send: `wFlags` 3 (method or property
#' get) when the value is used and 1 with no result for a statement call;
#' 4 with the named argument `DISPID_PROPERTYPUT` for a put and 8 for a
#' `Set`; every variable passed by reference as `VT_BYREF|VT_VARIANT`, the
#' new value of a put included. A method is called for either of the flags
#' method and property get.
#'
#' **By-reference arguments.** A client that passes a variable by reference
#' (a script host passes every variable as `VT_BYREF|VT_VARIANT`, VBA a typed
#' variable as `VT_BYREF` of its type) lets the server store a new value into
#' it. A method receives such an argument as its plain value, so
#' `function(x, y) x + y` works whatever the client passes. A method that
#' wants to write to the client's variable asks for the reference by naming
#' the argument with [byReference()]: it then receives a `"VARIANTReference"`
#' (see [VARIANTReference-class]) for every kind of by-reference variable,
#' read with `value(ref)` and written with `value(ref) <- x`, so one method
#' serves script hosts and VBA alike. An argument that the client passed by
#' value arrives as its value even then.
#'
#' A method signals failure by raising an R error, which reaches the client
#' as `DISP_E_EXCEPTION` with R's message (`EXCEPINFO.scode` `E_FAIL`), or by
#' raising or returning a `"COMError"` condition made by [COMStop()], whose
#' `code` the client then receives as `EXCEPINFO.scode` (a macro's
#' `Err.Number`): `COMStop("Out of range", 9L)` is error 9 to the macro. The
#' dispatch protocol's own codes (`DISP_E_MEMBERNOTFOUND`,
#' `DISP_E_BADPARAMCOUNT`, `DISP_E_TYPEMISMATCH`, ...) are answered as
#' `Invoke`'s status instead, as clients expect. Too many arguments give
#' `DISP_E_BADPARAMCOUNT`, a named argument that is not one of the method's
#' `DISP_E_PARAMNOTFOUND`.
#'
#' @param methods a named list of functions.
#' @param properties a named list of values.
#' @param readOnly names of properties that clients may get but not put.
#' @param default `NULL`, or the name of the member that answers
#'   `DISPID_VALUE`.
#' @param destroy `NULL`, or a function of no arguments.
#' @param enumerate `NULL`, or a function of no arguments giving the items a
#'   client enumerates.
#' @param name `NULL`, or the name clients see as the source of the object's
#'   errors.
#' @return the server's handle (see [definitionServer()]), which owns the
#'   object's initial count until R collects it or [comRelease()] gives it
#'   back; a client given the handle gets a count of its own.
#' @seealso [comCall()] and friends to call it from R, [byReference()].
#' @export
#' @examples
#' \dontshow{Sys.setenv(QUILL_DRIVE_C = tempdir())}
#' account <- comObject(
#'   methods = list(
#'     deposit = function(amount, note = "") {
#'       balance <<- balance + amount
#'       balance
#'     }),
#'   properties = list(balance = 0, owner = "Ada"),
#'   readOnly = "balance",
#'   default = "balance")
#' comCall(account, "Deposit", 10)
#' comCall(account, "deposit", note = "gift", amount = 5)
#' comGet(account, "BALANCE")
#' comSet(account, "owner", value = "Grace")
#' tryCatch(comSet(account, "balance", value = 1e6), COMError = function(e) e$name)
#' comInvoke(account, 0L, "get") # the default member
#' comRelease(account)
#'
#' # An error number and a source of one's own, as a macro's Err shows them
#' sheet <- comObject(methods = list(cell = function(i) {
#'   if (i > 10) COMStop("Out of range", 9L)
#'   i
#' }), name = "Budget.Sheet")
#' e <- tryCatch(comCall(sheet, "cell", 11), COMError = function(e) e)
#' c(e$code, e$source)
#' comRelease(sheet)
comObject <- function(methods = list(), properties = list(), readOnly = character(),
                      default = NULL, destroy = NULL, enumerate = NULL, name = NULL) {
  checkMembers(methods, "methods")
  checkMembers(properties, "properties")
  if (!all(vapply(methods, is.function, NA)))
    argumentError("methods", "must hold functions only: every method must be a function")
  memberNames <- c(names(methods), names(properties))
  keys <- tolower(memberNames)
  if (anyDuplicated(keys))
    argumentError("methods", paste("and `properties`: member names must differ in more than letter case:",
                                   paste(memberNames[duplicated(keys)], collapse = ", ")))
  unknown <- setdiff(tolower(readOnly), tolower(names(properties)))
  if (length(unknown)) argumentError("readOnly", paste("names properties that are not there:",
                                                      paste(unknown, collapse = ", ")))
  defaultId <- NA_integer_
  if (!is.null(default)) {
    defaultId <- match(tolower(default), keys)
    if (is.na(defaultId)) argumentError("default", sprintf("\"%s\" is not a member", default))
  }
  if (!is.null(destroy) && !is.function(destroy)) argumentError("destroy", "must be a function or NULL")
  if (!is.null(enumerate) && !is.function(enumerate)) argumentError("enumerate", "must be a function or NULL")

  store <- list2env(properties, parent = emptyenv())
  propertyNames <- names(properties)
  methodCount <- length(methods)
  writable <- !tolower(propertyNames) %in% tolower(readOnly)
  methods <- lapply(methods, seeProperties, store, propertyNames)
  if (!is.null(enumerate)) enumerate <- seeProperties(enumerate, store, propertyNames)
  signatures <- lapply(methods, methodSignature)

  lookup <- function(names) {
    id <- match(tolower(names[1]), keys)
    if (is.na(id) && !is.null(enumerate) && tolower(names[1]) == "_newenum")
      id <- DISPID_NEWENUM
    argIds <- rep(NA_integer_, length(names) - 1L)
    if (!is.na(id) && id <= methodCount && length(argIds))
      argIds <- match(tolower(names[-1]), signatures[[id]]$keys) - 1L
    ids <- c(id, argIds)
    ids[is.na(ids)] <- -1L
    ids
  }

  invoke <- function(id, flags, args, named) {
    if (id == DISPID_NEWENUM && !is.null(enumerate)) return(enumeration(enumerate, flags, args))
    k <- if (id == 0L) defaultId else id
    if (is.na(k) || k < 1L || k > length(keys)) return(memberNotFound())
    isPut <- flags[3] || flags[4]
    if (k <= methodCount) {
      if (isPut) return(memberNotFound())
      return(callMethod(methods[[k]], signatures[[k]], args, named))
    }
    p <- k - methodCount
    name <- propertyNames[p]
    held <- store[[name]]
    # Arguments given to a property holding an object are its default
    # member's: obj.Items(1) reads, and obj.Items(1) = x writes, an item.
    if (length(args) > isPut && isDispatchValue(held))
      return(callDefaultMember(held, flags, args, named))
    if (!isPut) {
      if (length(args)) return(comFailureValue("The property takes no arguments",
                                               "DISP_E_BADPARAMCOUNT"))
      return(held)
    }
    if (!writable[p]) return(memberNotFound())
    at <- match(DISPID_PROPERTYPUT, named)
    if (is.na(at)) return(comFailureValue("A put needs its value", "DISP_E_PARAMNOTFOUND"))
    if (length(args) != 1L) return(comFailureValue("The property takes no arguments",
                                                   "DISP_E_BADPARAMCOUNT"))
    if (isOmitted(args[[at]])) return(comFailureValue("A put needs its value",
                                                      "DISP_E_PARAMNOTFOUND"))
    assign(name, argumentValue(args[[at]], FALSE), envir = store)
    NULL
  }

  serverHandle(definitionServer(invoke, lookup, destroy, name = name), members = memberNames)
}

# A value a client can call: a server's handle or a "COMIDispatch" reference.
isDispatchValue <- function(x) inherits(x, "COMServer") || (isS4(x) && is(x, "COMIDispatch"))

# The call a client made of a property, passed on to the default member of
# the object the property holds, with the same kind and arguments. Its
# failure is answered as the object answered it: an item's error 9 stays 9.
callDefaultMember <- function(target, flags, args, named) {
  kind <- sum(c(1L, 2L, 4L, 8L)[flags])
  tryCatch(.Call(R_comInvoke, target, 0L, kind, args, named, FALSE, bitwAnd(kind, 12L) == 0L),
           COMError = function(e) e)
}

# The answer to DISPID_NEWENUM, a method call or property get without
# arguments: a new enumerator over what enumerate() gives now.
enumeration <- function(enumerate, flags, args) {
  if (flags[3] || flags[4]) return(memberNotFound())
  if (length(args)) return(comFailureValue("_NewEnum takes no arguments", "DISP_E_BADPARAMCOUNT"))
  newEnumerator(enumerate())
}

#' Ask for the writable reference of by-reference arguments
#'
#' Marks arguments of a [comObject()] method that receive a client's
#' by-reference variable as a `"VARIANTReference"` instead of its value, so
#' that the method can store a result into it with `value(ref) <- x`. Every
#' kind of by-reference variable can be written: a script host's
#' (`VT_BYREF|VT_VARIANT`) takes any value, a typed one (VBA's `String`,
#' `Integer`, `Currency`, `Date`, arrays, ...) the value coerced to its
#' type. A value the variable cannot take is an R error naming the argument,
#' which the client receives as `DISP_E_EXCEPTION`. An argument passed by
#' value arrives as its value. The reference is valid while the method runs.
#'
#' @param fun the method.
#' @param ... the names of its arguments that want references.
#' @return `fun`, marked.
#' @export
#' @examples
#' \dontshow{Sys.setenv(QUILL_DRIVE_C = tempdir())}
#' divider <- comObject(methods = list(
#'   divide = byReference(function(a, b, remainder) {
#'     if (is(remainder, "VARIANTReference")) value(remainder) <- a %% b
#'     a %/% b
#'   }, "remainder")))
#' # A VBA caller's Long variable, passed by reference
#' rest <- variant(0L, "VT_BYREF|VT_I4")
#' comInvoke(divider, comIDs(divider, "divide"), "method", list(rest, 4L, 17L))
#' variantInfo(rest)$target$value
#' # A script host's variable
#' rest <- variant(0L, "VT_BYREF|VT_VARIANT")
#' comCall(divider, "divide", 17L, 5L, rest)
#' variantInfo(rest)$target$value
#' comRelease(divider)
byReference <- function(fun, ...) {
  if (!is.function(fun)) argumentError("fun", "must be a function: byReference() marks a method")
  wanted <- c(...)
  unknown <- setdiff(wanted, names(formals(args(fun))))
  if (length(unknown)) argumentError("...", paste("names what are not arguments of the method:",
                                                 paste(unknown, collapse = ", ")))
  attr(fun, "QuillServer.byReference") <- wanted
  fun
}

checkMembers <- function(part, arg, call = sys.call(-1L)) {
  if (!is.list(part)) argumentError(arg, "must be a named list", call)
  if (length(part) && (is.null(names(part)) || any(is.na(names(part)) | !nzchar(names(part)))))
    argumentError(arg, "must be a named list: every member needs a name", call)
}

# The answer "no such member": Invoke gives the client DISP_E_MEMBERNOTFOUND.
memberNotFound <- function() {
  structure(list(message = "Member not found"), class = c("COMReturnValue", "COMError"))
}

# A result that gives the client the named status code.
comFailureValue <- function(message, codeName) {
  comErrorCondition(message, hresultCode(codeName))
}

# The method with its free variables looked up among the properties first.
seeProperties <- function(fun, store, propertyNames) {
  if (is.primitive(fun) || length(propertyNames) == 0) return(fun)
  view <- new.env(parent = environment(fun))
  for (name in propertyNames) {
    makeActiveBinding(name, local({
      key <- name
      function(v) if (missing(v)) store[[key]] else assign(key, v, envir = store)
    }), view)
  }
  environment(fun) <- view
  fun
}

# What the call path needs to know of a method's formal arguments.
methodSignature <- function(fun) {
  formalNames <- names(formals(args(fun)))
  dots <- match("...", formalNames)
  before <- if (is.na(dots)) formalNames else formalNames[seq_len(dots - 1L)]
  named <- setdiff(formalNames, "...")
  list(names = named, keys = tolower(named), positional = before, dots = !is.na(dots),
       byReference = attr(fun, "QuillServer.byReference"))
}

# One argument as the method gets it: an omitted argument becomes the empty
# symbol, which makes it missing in the call, and a by-reference variable
# its value unless the method wants the reference, which then carries the
# argument's name for its messages.
argumentValue <- function(x, wantsReference, name = "") {
  if (!isS4(x)) return(x)
  if (is(x, "VARIANTReference")) {
    if (wantsReference) {
      x@name <- name
      return(x)
    }
    x <- value(x)
  }
  if (isOmitted(x)) return(quote(expr = ))
  x
}

# What a client sends for an argument it leaves out.
isOmitted <- function(x) {
  isS4(x) && is(x, "VARIANT") && x@kind == VARTYPE[["VT_ERROR"]] &&
    identical(variantInfo(x)$value, hresultCode("DISP_E_PARAMNOTFOUND"))
}

callMethod <- function(fun, signature, args, named) {
  nNamed <- length(named)
  nArgs <- length(args)
  namedArgs <- list()
  if (nNamed) {
    at <- named + 1L
    if (any(at < 1L | at > length(signature$names)))
      return(comFailureValue("The method has no argument of that identifier",
                             "DISP_E_PARAMNOTFOUND"))
    formalNames <- signature$names[at]
    namedArgs <- args[seq_len(nNamed)]
    names(namedArgs) <- formalNames
  }
  positional <- if (nArgs > nNamed) rev(args[(nNamed + 1L):nArgs]) else list()
  # The formals the positional arguments bind to, as R matches them.
  slots <- setdiff(signature$positional, names(namedArgs))
  if (!signature$dots && length(positional) > length(slots))
    return(comFailureValue("Too many arguments", "DISP_E_BADPARAMCOUNT"))
  wanted <- signature$byReference
  for (i in seq_along(positional)) {
    slot <- if (i <= length(slots)) slots[i] else ""
    positional[i] <- list(argumentValue(positional[[i]], slot %in% wanted, slot))
  }
  for (i in seq_along(namedArgs)) {
    namedArgs[i] <- list(argumentValue(namedArgs[[i]], names(namedArgs)[i] %in% wanted,
                                       names(namedArgs)[i]))
  }
  do.call(fun, c(unname(positional), namedArgs))
}
