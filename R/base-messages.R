# The messages users read: errors of the exported functions name the
# function (as the condition's call) and the argument, and a failed client
# call says which member of which object failed, with the status in hex.
# Internal class names stay out of them: servers are named by their own
# name, else by their kind.

# Runs a native step of an exported function; its errors about the user's
# value are raised again from `call`, the user's call, naming the argument.
withArgument <- function(expr, arg, call) {
  tryCatch(expr, error = function(e) {
    if (inherits(e, "QuillServer_error")) raiseAgain(e)
    argumentError(arg, paste0("is not usable: ", conditionMessage(e)), call)
  })
}

# An error caught on its way, raised again as it is.
raiseAgain <- function(e) {
  if (inherits(e, "rlang_error")) rlang::cnd_signal(e)
  stop(e)
}

# A live server handle, or one in an object's "ref" slot.
checkServer <- function(obj, call = sys.call(-1L), arg = "obj") {
  handle <- if (isS4(obj) && methods::.hasSlot(obj, "ref")) obj@ref else obj
  if (typeof(handle) != "externalptr" || !isServerHandle(handle))
    argumentError(arg, "must be a server handle", call)
  problem <- .Call(R_deadObjectProblem, handle)
  if (!is.null(problem)) argumentError(arg, problem, call, class = "QuillServer_error_released")
}

isServerHandle <- function(x) !is.null(serverInfo(x))

# A status code given as a name from comErrorCodes() or as a number: the
# number, or an error naming the argument.
statusCode <- function(code, arg = "code", call = sys.call(-1L)) {
  if (is.character(code) && length(code) == 1 && !is.na(code)) {
    codes <- comErrorCodes()
    if (!code %in% names(codes))
      argumentError(arg, sprintf("\"%s\" is not a status name of comErrorCodes()", code), call)
    return(as.integer(codes[[code]]))
  }
  wholeNumber <- is.numeric(code) && length(code) == 1 &&
    (is.na(code) && is.integer(code) ||
       !is.na(code) && code == round(code) && code >= -2147483648 && code <= 4294967295)
  if (!wholeNumber)
    argumentError(arg, "must be a status name such as \"E_FAIL\" or one 32-bit status number",
                  call)
  code
}

callFailureMessage <- function(e, obj, member, unknownArguments = NULL, kind = 0L, objArg = "obj") {
  code <- e$code
  status <- if (is.null(code)) "COM failure" else statusText(code)
  target <- objectLabel(obj)
  memberText <- if (is.character(member)) sprintf("\"%s\"", member) else
    sprintf("with dispatch identifier %s", format(member))
  info <- serverInfoOf(obj)
  if (identical(e$name, "CO_E_OBJNOTCONNECTED") && isTRUE(info$destroyed))
    return(sprintf("%s: `%s` reaches a server that was destroyed (its last count was given back and its destroy hook ran), so member %s cannot be called",
                   status, objArg, memberText))
  if (identical(e$name, "DISP_E_MEMBERNOTFOUND") && identical(member, DISPID_NEWENUM))
    return(sprintf("%s: %s cannot be enumerated: it has no member _NewEnum (DISPID_NEWENUM, -4)",
                   status, target))
  if (identical(e$name, "DISP_E_MEMBERNOTFOUND") && bitwAnd(kind, 12L) != 0 && describedReadOnly(obj, member))
    return(sprintf("%s: property %s of %s is read-only", status, memberText, target))
  if (identical(e$name, "DISP_E_UNKNOWNNAME")) {
    if (length(unknownArguments) == 0)
      return(sprintf("%s: no member %s of %s", status, memberText, target))
    known <- memberArguments(obj, member)
    return(sprintf("%s: member %s of %s has no argument %s%s", status, memberText, target,
                   paste0("\"", unknownArguments, "\"", collapse = ", "),
                   if (is.null(known)) "" else if (length(known) == 0) " (it takes none)" else
                     sprintf(" (its arguments: %s)", paste(known, collapse = ", "))))
  }
  text <- sprintf("%s: member %s of %s", status, memberText, target)
  # A failure without a description has only its status's own text, and an
  # R error behind it says its message as the parent.
  described <- !is.null(e$detail) && nzchar(e$detail) && !identical(e$detail, e$name) &&
    !identical(e$detail, scodeString(code))
  if (described && is.null(e$parent)) text <- paste0(text, ": ", e$detail)
  source <- e$source
  if (is.character(source) && length(source) == 1 && nzchar(source) && !ownSource(source, obj))
    text <- sprintf("%s (source: %s)", text, source)
  text
}

# Whether an object's type information describes member (a name or a
# dispatch identifier) with a get and no put; FALSE when it describes none.
describedReadOnly <- function(obj, member) {
  members <- tryCatch(comTypeInfo(obj), error = function(e) NULL)
  if (is.null(members)) return(FALSE)
  same <- if (is.character(member)) tolower(members$name) == tolower(member) else members$dispid == member
  kinds <- members$kind[same]
  "get" %in% kinds && !any(c("put", "putref") %in% kinds)
}

# How messages name the object of a call: a server of the package by its
# name or kind, another object by the name of its type when it tells it.
objectLabel <- function(obj) {
  info <- serverInfoOf(obj)
  if (!is.null(info)) return(serverMessageLabel(info))
  type <- referenceTypeName(obj)
  if (!is.null(type)) return(sprintf("a \"%s\" object", type))
  "a COM object"
}

# The name of the type a "COMIDispatch" reference's object tells through
# its type information, or NULL.
referenceTypeName <- function(obj) .Call(R_comTypeName, obj)

# A server as messages name it.
serverMessageLabel <- function(info) {
  if (info$released) return("a released server")
  if (isTRUE(info$destroyed)) return("a destroyed server")
  if (!is.na(info$name) && !identical(info$name, info$kind)) return(sprintf("server \"%s\"", info$name))
  if (isTRUE(info$comObject)) return("a comObject() server")
  .serverKindLabels[[info$kind]]
}

.serverKindLabels <- c(RCOMSObject = "a definition-list server",
                       RCOMEnvironmentObject = "an environment server",
                       RCOMFunctionsObject = "a function-list server",
                       RCOMS4Object = "an S4 server")

# The source of a server's errors that names nothing new: the server's
# own name, or its class's when it has none.
ownSource <- function(source, obj) {
  info <- serverInfoOf(obj)
  !is.null(info) && (identical(source, info$name) || identical(source, info$kind))
}

# The arguments of a member of one of the package's servers, when they can
# be told: the formals of its function; NULL otherwise.
memberArguments <- function(obj, member) {
  held <- serverHeldValue(obj)
  if (is.null(held) || !is.character(member)) return(NULL)
  table <- if (is.list(held) && length(held) >= 4 && inherits(held[[4]], "QuillMemberTable")) held[[4]]
  if (!is.null(table)) {
    at <- match(tolower(member), table$keys)
    if (is.na(at) || at > length(table$methods)) return(NULL)
    return(setdiff(table$signatures[[at]]$names, "..."))
  }
  fun <- if (is.list(held)) held[[member]] else if (is.character(held) && member %in% held)
    get0(member, envir = globalenv(), mode = "function")
  if (!is.function(fun)) return(NULL)
  setdiff(names(formals(args(fun))), "...")
}
