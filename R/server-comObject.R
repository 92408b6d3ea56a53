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
#'   native class name. Its last part is the name of the object's type
#'   (`TypeName(obj)` in a macro or script gives `"Sheet"`).
#' * `arrays` is the shape its methods receive a client's array of two or
#'   more dimensions in: `"matrix"` for an R matrix or array with `dim`
#'   (typed when its cells share one basic type, blanks and `#N/A` being
#'   `NA`; a list matrix otherwise; lower bounds other than 0 in the
#'   attribute `"lbound"`), as a spreadsheet's `Range("A1:C10").Value` is
#'   best held; `"lists"` for nested lists, the last dimension outermost. By
#'   default the option `QuillServer.arrays` decides, `"lists"` when unset
#'   (see [conversions]).
#'
#' **Type information.** The object describes itself to clients that ask
#' (`IDispatch::GetTypeInfo`, `IProvideClassInfo`): a dispatch interface
#' whose members are the methods (with their formal arguments as parameter
#' names; a formal with a default is optional, and `...` takes any further
#' arguments), the properties (a get, and a put unless read-only), the
#' default member at `DISPID_VALUE` (which `GetIDsOfNames` answers for its
#' name too) and `_NewEnum` when the object enumerates. `help` gives
#' members their documentation strings, `description` the type's; every
#' parameter and result is a `VARIANT` unless `types` declares otherwise.
#' [comTypeInfo()] shows what a client reads. Type information describes
#' at most 4096 members (a writable property counts twice, as its get and
#' its put) and 2000 parameters a member: a definition past either, of its
#' members or of its events, is refused (a `"QuillServer_error_limit"`
#' argument error).
#'
#' **Objects served as they are.** `comObject(from = x)` serves an R6
#' object or a Reference Class object without restating it: its public
#' methods are methods (an R6 object's `initialize()` and `clone()` and the
#' methods every Reference Class object has are not), its public fields and
#' active bindings are properties, and private members are never served. An
#' active binding that takes no value, and a locked Reference Class field,
#' is read-only. The object stays the one R code holds: a client's put
#' changes its field (a Reference Class field keeps its declared class, and a
#' value of another class is the client's error), and what its methods do
#' to it R code sees. Its class names the type (`TypeName(obj)` in a script)
#' unless `name` is given; `help`, `types`, `events`, `default` and
#' `readOnly` add to it as for any object.
#'
#' **Dynamic members.** With `dynamic = function(name, kind, args)`, a
#' name that no method or property declares is a member too, resolved when
#' it is called: the object gives it an identifier when a client asks
#' (`GetIDsOfNames`; the same for every letter case and for the object's
#' whole life, from 268435456 up, apart from the declared members and the
#' standard identifiers), and a call of it calls `dynamic()` with the name as
#' the client first asked it, `kind` `"method"`, `"get"` or `"put"`, and the
#' arguments as a list in the client's order (a put's new value last, after
#' any indices). Call kind 3, what a script sends for a member whose value it
#' uses, is a `"get"` without arguments and a `"method"` with them. The
#' result goes back to the client; `COMStop("No such member",
#' "DISP_E_MEMBERNOTFOUND")` answers that there is no such member after all.
#' Declared members win over `dynamic()`. A dynamic member takes no named
#' arguments, and type information describes the declared members only, so
#' clients that bind early (a macro editor's completion) do not see the
#' others. JScript's `obj.newName = 1` reaches `dynamic()` as a put.
#'
#' **Events.** `events` declares what the object tells its clients, by
#' name, each with its parameters' names: `events = list(Changed = "value",
#' Done = character())`. The object then has a source dispatch interface
#' (its type's name followed by "Events", with an identifier derived like
#' the class identifier, the same in every session for the same name and
#' events) whose methods are the events, at the identifiers 1, 2, ... in
#' the order given. Clients connect to it through `IConnectionPointContainer`
#' (a macro's `WithEvents`, a script host's `ConnectObject`, [comConnect()]),
#' find it through `IProvideClassInfo2` and its type information, and
#' [comFire()] calls every connected client.
#'
#' It serves what script hosts really send: `wFlags` 3 (method or property
#' get) when the value is used and 1 with no result for a statement call;
#' 4 with the named argument `DISPID_PROPERTYPUT` for a put and 8 for a
#' `Set`; every variable passed by reference as `VT_BYREF|VT_VARIANT`, the
#' new value of a put included. A method is called for either of the flags
#' method and property get.
#'
#' **Enumerations.** `constants` declares named constants that the object's
#' type library carries as enumerations (`TKIND_ENUM` types after the
#' interface and the class, each constant a `VAR_CONST` of type `VT_I4`),
#' in the type information it serves and in the file
#' `registerServer(typeLibrary = TRUE)` writes, so that a macro editor
#' offers them once the library is referenced. [comConstants()] reads them
#' back, from this object or any other.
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
#' @family serving
#' @param methods a named list of functions.
#' @param properties a named list of values.
#' @param readOnly names of properties that clients may get but not put.
#' @param default `NULL`, or the name of the member that answers
#'   `DISPID_VALUE`.
#' @param destroy `NULL`, or a function of no arguments.
#' @param enumerate `NULL`, or a function of no arguments giving the items a
#'   client enumerates.
#' @param name `NULL`, or the name clients see as the source of the object's
#'   errors; its last part names the object's type.
#' @param help a named list of strings: each member's documentation, as
#'   type information gives it (`help = list(add = "Adds two numbers")`).
#' @param description one string: the type's documentation.
#' @param types a named list, by member, of the `VARTYPE`s (names such as
#'   `"VT_R8"` or codes) that type information declares for its `result`
#'   and its parameters by name (`types = list(add = c(a = "VT_R8", result
#'   = "VT_R8"))`); the rest are `VT_VARIANT`. Only the description
#'   changes: values are converted as ever.
#' @param events a named list: for each event it fires, the names of its
#'   parameters (`character()` for none). See [comFire()].
#' @param arrays `NULL`, `"matrix"` or `"lists"`: how arrays of two or more
#'   dimensions reach the methods.
#' @param dynamic `NULL`, or a function `(name, kind, args)` answering the
#'   members no definition declares (see "Dynamic members").
#' @param from `NULL`, or an R6 object or a Reference Class object to serve
#'   as it is (see "Objects served as they are").
#' @param constants a named list of enumerations, each a named vector of
#'   whole numbers of 32 bits (`constants = list(Colour = c(Red = 1L, Green
#'   = 2L))`). See "Enumerations".
#' @return the server's handle (see [definitionServer()]), which owns the
#'   object's initial count until R collects it or [comRelease()] gives it
#'   back; a client given the handle gets a count of its own.
#' @seealso [comCall()] and friends to call it from R, [byReference()],
#'   [comFire()] for events.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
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
#' comSet(account, "owner", .value = "Grace")
#' tryCatch(comSet(account, "balance", .value = 1e6), COMError = function(e) e$name)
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
#'
#' # A spreadsheet's range as an R matrix: blanks are NA
#' totals <- comObject(methods = list(columnSums = function(range) colSums(range, na.rm = TRUE)),
#'                     arrays = "matrix")
#' range <- variant(matrix(list(1, 2, NULL, 4), 2), "VT_ARRAY|VT_VARIANT", lbound = 1L)
#' comCall(totals, "columnSums", range)
#' comRelease(totals)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
comObject <- function(methods = list(), properties = list(), readOnly = character(),
                      default = NULL, destroy = NULL, enumerate = NULL, name = NULL,
                      help = list(), description = "", types = list(), events = list(),
                      arrays = NULL, from = NULL, dynamic = NULL, constants = list()) {
  served <- NULL
  if (!is.null(from)) {
    if (length(methods) || length(properties))
      argumentError("from", "serves the object's own members: give no `methods` or `properties` with it")
    served <- servedMembers(from, sys.call())
    methods <- served$methods
    properties <- served$properties
    readOnly <- union(readOnly, served$readOnly)
    if (is.null(name)) name <- served$name
  }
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
  if (!is.null(dynamic) && !is.function(dynamic)) argumentError("dynamic", "must be a function(name, kind, args) or NULL")
  checkTexts(help, "help", memberNames)
  if (!is.character(description) || length(description) != 1 || is.na(description))
    argumentError("description", "must be one string")
  checkTypes(types, memberNames)
  checkEvents(events)
  typeName <- sub(".*\\.", "", if (is.null(name)) "RCOMSObject" else name)
  checkConstants(constants, paste0(typeName, c("", "Class", "Events")))
  if (!is.null(arrays) && !(is.character(arrays) && length(arrays) == 1 && arrays %in% c("lists", "matrix")))
    argumentError("arrays", "must be \"matrix\", \"lists\" or NULL")

  described <- checkDescribable(comObjectMembers(methods, properties, readOnly, default, enumerate, help, types),
                                "methods")
  firing <- checkDescribable(eventMembers(events), "events")

  propertyNames <- names(properties)
  if (is.null(served)) {
    store <- list2env(properties, parent = emptyenv())
    methods <- lapply(methods, seeProperties, store, propertyNames)
  } else {
    # The object's methods see its fields already.
    store <- served$store
  }
  if (!is.null(enumerate)) enumerate <- seeProperties(enumerate, store, propertyNames)
  # The library answers the client's calls from this table alone.
  table <- structure(list(
    keys = keys,
    methods = methods,  # named, for the log lines of failed calls
    signatures = unname(lapply(methods, methodSignature)),
    properties = as.character(propertyNames),
    writable = !tolower(propertyNames) %in% tolower(readOnly),
    store = store,
    default = as.integer(defaultId),
    enumerate = enumerate,
    arrays = arrays,
    dynamic = dynamicMembers(dynamic)), class = "QuillMemberTable")
  handle <- nameServer(name, .Call(R_RCOMSObject, list(NULL, NULL, destroy, table)))
  describeServer(handle, typeDescription(if (is.null(name)) "RCOMSObject" else name, described, description,
                                         firing, constants))
  attr(handle, "QuillServer.comObject") <- TRUE
  serverHandle(handle, members = memberNames)
}

# Enumerations (constants =): by name, a named vector of whole numbers of
# 32 bits, the names differing in more than letter case; no enumeration
# takes the name of one of the object's own types.
checkConstants <- function(constants, typeNames, call = sys.call(-1L)) {
  checkMembers(constants, "constants", call)
  duplicates <- names(constants)[duplicated(tolower(names(constants)))]
  if (length(duplicates))
    argumentError("constants", paste("names an enumeration twice:", paste(duplicates, collapse = ", ")), call)
  taken <- names(constants)[tolower(names(constants)) %in% tolower(typeNames)]
  if (length(taken))
    argumentError("constants", paste("names an enumeration as the object's own type:", paste(taken, collapse = ", ")),
                  call)
  for (name in names(constants)) {
    values <- constants[[name]]
    if (!is.numeric(values) || !length(values) || anyNA(values) || any(values != round(values)) ||
        any(values < -2^31 | values > 2^31 - 1))
      argumentError("constants", sprintf("has an enumeration \"%s\" that is not whole numbers of 32 bits", name),
                    call)
    members <- names(values)
    if (is.null(members) || anyNA(members) || !all(nzchar(members)))
      argumentError("constants", sprintf("has an enumeration \"%s\" whose values are not all named", name), call)
    twice <- members[duplicated(tolower(members))]
    if (length(twice))
      argumentError("constants", sprintf("has an enumeration \"%s\" that names %s twice", name,
                                         paste(twice, collapse = ", ")), call)
  }
}

# Texts by member name (help =): every name a member's.
checkTexts <- function(texts, arg, memberNames, call = sys.call(-1L)) {
  checkMembers(texts, arg, call)
  if (!all(vapply(texts, function(t) is.character(t) && length(t) == 1 && !is.na(t), NA)))
    argumentError(arg, "must hold one string for each member it names", call)
  unknown <- setdiff(tolower(names(texts)), tolower(memberNames))
  if (length(unknown)) argumentError(arg, paste("names what are not members:", paste(unknown, collapse = ", ")), call)
}

# Declared types (types =): by member, VARTYPE names or codes for "result"
# and for parameters by name.
checkTypes <- function(types, memberNames, call = sys.call(-1L)) {
  checkMembers(types, "types", call)
  unknown <- setdiff(tolower(names(types)), tolower(memberNames))
  if (length(unknown)) argumentError("types", paste("names what are not members:", paste(unknown, collapse = ", ")), call)
  for (declared in types) for (type in as.list(declared)) vartypeOf(type, call)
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
#' @family serving
#' @param fun the method.
#' @param ... the names of its arguments that want references.
#' @return `fun`, marked.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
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
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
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

# The method with its free variables looked up among the properties first.
seeProperties <- function(fun, store, propertyNames) {
  # Forced now: a promise left for the bindings would keep comObject()'s
  # frame, and with it the server's own handle, reachable for ever.
  force(store)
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

# What the call path needs to know of a method's formal arguments: their
# names but "...", lower-cased, how many come before "...", whether there is
# one, and which want references.
methodSignature <- function(fun) {
  formalNames <- names(formals(args(fun)))
  dots <- match("...", formalNames)
  named <- setdiff(formalNames, "...")
  named <- as.character(named)
  list(names = named, keys = tolower(named),
       positional = if (is.na(dots)) length(named) else dots - 1L,
       dots = !is.na(dots),
       byReference = named %in% attr(fun, "QuillServer.byReference"))
}

# A dynamic server's state: its handler and the identifiers it has given,
# by lower-cased name and by identifier.
dynamicMembers <- function(handler) {
  if (is.null(handler)) return(NULL)
  list(handler = handler, byName = new.env(parent = emptyenv()), byID = new.env(parent = emptyenv()))
}

.firstDynamicID <- 268435456L
