# The functions the native library calls back by name, all here and nothing
# else: a name or a signature changed in this file must change in the
# library's table of them too (src/base/callbacks.cpp), which a test checks
# against these functions. They are
# always called in the package's namespace (so the package works without
# being attached, and a user's global function of the same name changes
# nothing). `QueryInterface` is the place to extend: its methods may be
# defined anywhere.

#' Answer a client's request for another interface
#'
#' When a COM client asks a server object for an interface other than
#' `IUnknown` and `IDispatch`, the object calls `QueryInterface(def, iid)` with
#' the R value that defines it and the interface identifier in its braced
#' text form. Answer `TRUE` to hand out the object itself, `FALSE` to decline,
#' or an external pointer whose address is the interface to hand out. The
#' default declines; define methods for classes of your own definitions.
#'
#' @family low-level names
#' @param def the server object's held R value.
#' @param iid the interface identifier, such as
#'   `"{DF0B3D60-548F-101B-8E65-08002B2BD119}"`.
#' @return `TRUE`, `FALSE` or an external pointer.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' QueryInterface(list(), "{DF0B3D60-548F-101B-8E65-08002B2BD119}")
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
setGeneric("QueryInterface", function(def, iid) standardGeneric("QueryInterface"))

#' @rdname QueryInterface
setMethod("QueryInterface", "ANY", function(def, iid) FALSE)

# The R reference object for an interface pointer that reaches R: `ptr`
# owns the counts it tallies (one to begin with). Internal: the library
# makes `ptr`, and refuses a reference whose pointer it did not make.
createCOMReference <- function(ptr, className) {
  new(className, ref = ptr)
}

#' Signal a COM failure as an R error
#'
#' Raises an R error condition of class `"COMError"` that carries the
#' message, the `HRESULT` code and the code's symbolic name (field `name`,
#' `NA` for a code without one).
#'
#' @family low-level names
#' @param msg the message.
#' @param code the status code: a name from [comErrorCodes()] such as
#'   `"E_FAIL"`, or a number (signed, or the unsigned 32-bit pattern; an
#'   integer `NA` stands for 0x80000000). Anything else is refused.
#' @return Does not return.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' tryCatch(COMStop("Member not found.", -2147352573L),
#'          COMError = function(e) conditionCode(e))
#' tryCatch(COMStop("Out of paper", "E_FAIL"), COMError = function(e) e$name)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
COMStop <- function(msg, code) {
  code <- statusCode(code)
  stop(comErrorCondition(msg, code))
}

# The registry and collection hooks the library calls:
# `.comRegistry(key, register)` records (`TRUE`) or forgets (`FALSE`) a COM
# object under its pointer's text; `.gcAll()` runs a full collection, so
# that every reference R no longer needs gives its counts back.
.comRegistry <- function(key, register) {
  if (isTRUE(register)) {
    .quillState$registry <- union(.quillState$registry, key)
  } else {
    .quillState$registry <- setdiff(.quillState$registry, key)
  }
  invisible(NULL)
}

.gcAll <- function() {
  gc()
  invisible(NULL)
}

# Class definitions by CLSID: `registerCOMClass(clsid, def)` stores one
# (NULL forgets it) and gives the previous one back, invisibly;
# `GetCOMClassDef(clsid)`, which the library asks when it resolves a CLSID,
# finds it, or NULL. Identifiers are compared without regard to letter case;
# registerServer() registers its classes here.
GetCOMClassDef <- function(clsid) {
  .quillState$classes[[toupper(clsid)]]
}

# The call of the verb whose native step asks, from that step: the client
# verbs hand their call over only when they fail, since sys.call() costs
# more than the rest of their R code.
verbCall <- function() sys.call(-1L)

callKindFlags <- function(kind, call = sys.call(-1L)) {
  if (is.numeric(kind) && length(kind) == 1 && !is.na(kind)) return(as.integer(kind))
  if (!is.character(kind) || length(kind) == 0)
    argumentError("kind", "must be a number or names among \"method\", \"get\", \"put\" and \"putref\"", call)
  codes <- .callKinds[tolower(kind)]
  if (anyNA(codes))
    argumentError("kind", paste("has unknown call kinds:", paste(kind[is.na(codes)], collapse = ", ")),
                  call)
  Reduce(bitwOr, codes, 0L)
}

# Raised by the library for a call whose server described its failure, or
# whose failure has an R condition behind it (`parent`, the error of the
# server's own R code, when R called one of the package's servers): the
# server's error code, when it gave one, is the condition's code.
comCallFailure <- function(code, description, source, scode, parent = NULL) {
  described <- !is.null(description) && nzchar(description)
  if (!described) description <- scodeString(if (identical(scode, 0L)) code else scode)
  condition <- comErrorCondition(description, if (identical(scode, 0L)) code else scode)
  condition$status <- code
  if (described || !identical(scode, 0L)) {
    condition$description <- description
    condition$source <- source
    condition$scode <- scode
  }
  condition$parent <- parent
  # A value the server could not send is the caller's conversion failure too.
  if (inherits(parent, "QuillServer_error_conversion"))
    class(condition) <- c("QuillServer_error_conversion", class(condition))
  stop(condition)
}

# An R-held VT_UNKNOWN VARIANT of a new enumerator over items, which owns
# its first count: the answer to DISPID_NEWENUM.
newEnumerator <- function(items) {
  .Call(R_newEnumerator, as.list(items))
}

# The call a client made of a property, passed on to the default member of
# the object the property holds, with the same kind and arguments. Its
# failure is answered as the object answered it: an item's error 9 stays 9.
callDefaultMember <- function(target, flags, args, named) {
  kind <- sum(c(1L, 2L, 4L, 8L)[flags])
  tryCatch(.Call(R_comInvoke, target, 0L, kind, args, named, FALSE, bitwAnd(kind, 12L) == 0L),
           COMError = function(e) e)
}

# The identifier of a name that no member of a dynamic server declares:
# the same for every letter case, for the object's life.
dynamicMemberID <- function(dynamic, name) {
  key <- tolower(name)
  id <- dynamic$byName[[key]]
  if (!is.null(id)) return(id)
  id <- .firstDynamicID + length(dynamic$byName)
  assign(key, id, envir = dynamic$byName)
  assign(as.character(id), name, envir = dynamic$byID)
  id
}

# A client's call of a dynamic member: the handler gets the name first
# asked, the call's kind, and the arguments in the client's order.
callDynamicMember <- function(id, flags, args, named, dynamic) {
  name <- dynamic$byID[[as.character(id)]]
  if (is.null(name)) COMStop("No such member", "DISP_E_MEMBERNOTFOUND")
  # Stored last first; a put's new value, stored first, ends up last.
  args <- rev(as.list(args))
  kind <- if (flags[[3]] || flags[[4]]) "put" else
    if (flags[[1]] && (!flags[[2]] || length(args) > 0L)) "method" else "get"
  dynamic$handler(name, kind, args)
}

#' Make a COM object for an R value that has no VARIANT form
#'
#' The library calls `createCOMObject()` for every named list and classed
#' value that an R method returns to a client or that the R client passes as
#' an argument (a matrix or array travels as an array, see [conversions]). It answers a new server object's handle, which the
#' client then owns, or `NULL` to decline, in which case the value travels as
#' a plain value (an array or a scalar). What each value becomes (member
#' names are matched without regard to case, as with [comObject()]):
#'
#' * A list **without names** travels as an array; [collection()] makes
#'   it an object instead: `Count`, the default member `Item(i)` from 1, and
#'   `For Each` over its elements.
#' * A **named list** becomes an object whose properties are its elements
#'   (a client reads `rec.Name` and may put it), except that elements that
#'   are functions become methods. Elements whose names are empty, or repeat
#'   an earlier name in another letter case, are left out. Nested named lists
#'   become objects in turn when read.
#' * A **data frame** becomes a table: the default method
#'   `Value(row, column)` gives the whole table as a two-dimensional array
#'   without arguments (what a spreadsheet takes for a range), a row with
#'   one and a cell with two (rows and columns from 1, a column also by its
#'   name); read-only properties `Rows`, `Columns` and `Names` (the column
#'   names), and one read-only property per column (unless
#'   its name is one of those four) giving the column as an array. Factors
#'   appear as their labels, dates and times as COM dates.
#' * A **factor** becomes an object whose default method `Value(i)` gives the
#'   labels (all of them, or the i-th), with the read-only properties
#'   `Levels`, `Codes` and `Count`.
#' * A **`Date`, `POSIXct` or `POSIXlt`** vector becomes an object whose default method
#'   `Value(i)` gives the dates as COM dates (`VT_DATE`, local time), with
#'   `Count`. Return a [COMTypedNumbers] `"COMDate"` to send a date itself.
#' * An **S4 object** becomes a server of the generic functions that have a
#'   method for its class (see [s4Server()]): `obj.area()` calls
#'   `area(object)`. One for which no generic has a method becomes an object
#'   whose read-only properties are its slots.
#' * Any other **classed list** (an S3 object such as a model fit) becomes an
#'   object whose read-only properties are its named elements.
#'
#' It declines the values that already travel faithfully or have no object
#' form: matrices and arrays, classed atomic vectors other than factors and
#' dates (such as `"difftime"` or `"AsIs"` values, which travel as their
#' numbers or strings), and the package's own COM references, `VARIANT` holders,
#' `VARIANT` references and `"HResult"` numbers.
#'
#' The library calls the package's own `createCOMObject()`, from its
#' namespace: a function of that name elsewhere does not replace it, and R
#' code does not call it (it is not exported); [rToVariant()] shows what a
#' value becomes. To send other objects, return a server (such as a
#' [comObject()]) from the method.
#'
#' @family serving
#' @param obj the R value.
#' @param name `NULL`, or the source of the new server's errors (see
#'   [definitionServer()]).
#' @return a server handle, or `NULL` to decline.
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' # What a method's result becomes, seen from the client's side.
#' asClientSees <- function(value) variantToR(rToVariant(value))
#' rec <- asClientSees(list(name = "Ada", born = 1815,
#'                          greet = function(who) paste("Hello,", who)))
#' comGet(rec, "NAME")
#' comCall(rec, "greet", "Grace")
#' comRelease(rec)
#'
#' tab <- asClientSees(data.frame(x = 1:3, y = c("a", "b", "c")))
#' comGet(tab, "Rows")
#' comCall(tab, "Value", 2, "y")
#' variantInfo(comInvoke(tab, 0L, "get", raw = TRUE)$value)$dims
#' comRelease(tab)
#'
#' asClientSees(structure(1.5, class = "difftime", units = "secs")) # declined: a number
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
createCOMObject <- function(obj, name = NULL) {
  checkServerName(name)
  handle <- objectFor(obj)
  if (is.null(handle)) return(NULL)
  nameServer(name, handle)
}

# The one calling handler of R code that answers a foreign client outside
# comServe(): its warnings go to logServerWarning(), and an error ends the
# call, as the library's own handler does where no warning is logged.
# Other conditions go on as if it were not there.
answerLoggedCondition <- function(condition) {
  if (inherits(condition, "warning")) logServerWarning(condition)
  else if (inherits(condition, "error")) .Call(R_failLoggedCall, condition)
}

# Stops over the value of one of the package's options; the library calls it
# where it uses the value.
optionError <- function(option, call = NULL) {
  rlang::abort(optionProblem(option), class = c("QuillServer_error_option", "QuillServer_error"),
               call = call, option = option, allowed = .packageOptions[[option]]$allowed)
}

# The object an exported function calls through: a server handle, or a
# reference object (the native checks look further at those).
checkCallable <- function(obj, call = sys.call(-1L), arg = "obj") {
  if (!inherits(obj, "COMServer") && !isS4(obj) && typeof(obj) != "externalptr")
    argumentError(arg, "must be a server handle or a \"COMIDispatch\" reference", call)
}

# A client call's failure raised again from the user's call, saying which
# member of which object failed: `DISP_E_UNKNOWNNAME (0x80020006): no member
# "Foo" of a comObject() server`; `unknownArguments` are the names of named
# arguments the object does not know, `kind` the call's `wFlags` (0 for a
# name lookup) and `objArg` the verb's name for its object argument. The condition keeps its fields, and
# the R error behind it, when there is one, as its parent, with the call of
# the member by its name.
withCallContext <- function(expr, obj, member, call, unknownArguments = NULL, kind = 0L, objArg = "obj") {
  tryCatch(expr, COMError = function(e) {
    # What the failure said before any verb added its context.
    if (is.null(e$detail))
      e$detail <- if (!is.null(e$description)) e$description else e$message
    e$message <- callFailureMessage(e, obj, member, unknownArguments, kind, objArg)
    e$call <- call
    e$member <- member
    if (length(unknownArguments)) e$unknownArguments <- unknownArguments
    if (!is.null(e$parent)) e$parent <- namedServerCall(e$parent, obj, member)
    abortCOMCondition(e)
  })
}

# The library's maker of the "VARIANTReference" it hands an R method for
# each by-reference argument: `ptr` points to the client's VARIANT, `type`
# is the argument's VARTYPE without VT_BYREF.
createDynamicVariantReference <- function(ptr, type) {
  new("VARIANTReference", ref = ptr, type = as.integer(type))
}

# Stops an exported function over one of its arguments. `call` is the user's
# call of the exported function: the caller's, unless a helper passes it on.
# The text is cli's inline markup, unwrapped: a client may receive it as a
# server's error description.
argumentError <- function(arg, problem, call = sys.call(-1L),
                          class = "QuillServer_error_argument") {
  rlang::abort(cli::format_inline("{.arg {arg}} {problem}"), call = call, argument = arg,
               class = unique(c(class, "QuillServer_error_argument", "QuillServer_error")))
}

# A notice of the library (what it once wrote to standard error), signalled
# to the R code that called it: a message of class `kind` (and
# "QuillServer_message"), or a warning (and "QuillServer_warning"). The
# library logs them instead where no R caller is in view. A `quiet` one, a
# conversion's, the library logs in any case: it reaches handlers
# (withCallingHandlers(), suppressMessages()) and, unhandled, writes nothing
# to the console.
signalNotice <- function(text, kind, warn, quiet = FALSE) {
  base <- if (warn) c("QuillServer_warning", "warning") else c("QuillServer_message", "message")
  condition <- structure(class = c(kind, base, "condition"), list(message = text, call = NULL))
  if (!quiet) {
    if (warn) warning(condition) else message(condition)
  } else {
    withRestarts(signalCondition(condition), muffleWarning = function() NULL,
                 muffleMessage = function() NULL)
  }
  invisible()
}

# The C interface's registration of a class object that is not R's
# (QuillServer_registerClassObject in inst/include/QuillServer.h):
# `classObject` is an external pointer that holds a count on it.
registerForeignClassObject <- function(progid, classObject, clsid, description) {
  call <- sys.call()
  checkProgid(progid, call)
  publishClass(progid, clsid, description, call,
               function(clsid, startedByCom) .Call(R_registerForeignClassObject, clsid, classObject, startedByCom))
}

# The refusal of a value with no VARIANT form (`type` its R type): to a
# client the dispatch protocol's type mismatch, to R code a
# "QuillServer_error_conversion".
conversionError <- function(message, type) {
  rlang::abort(message, class = c("QuillServer_error_conversion", comErrorClasses("DISP_E_TYPEMISMATCH")),
               call = NULL, code = hresultCode("DISP_E_TYPEMISMATCH"), name = "DISP_E_TYPEMISMATCH",
               rType = type)
}

# The warning of a handler whose R error ended an event's delivery.
handlerFailureWarning <- function(text) {
  warning(structure(class = c("QuillServer_warning_handler", "QuillServer_warning", "warning",
                              "condition"),
                    list(message = text, call = NULL)))
}
