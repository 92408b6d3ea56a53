# What servers say of themselves: each server kind describes its members
# when it is made, and the library answers GetTypeInfo, IProvideClassInfo
# and type library requests from that description without calling R.

# The fixed namespaces of the package's name-based interface and library
# identifiers (class identifiers have theirs in create-registerServer.R).
serverInterfaceNamespace <- "{3F6A1D27-8B54-4C0E-A1D9-5E27C4B8F063}"
typeLibraryNamespace <- "{B7D04E19-2C6F-4A83-9E51-0D8F6A3C27B4}"
serverEventsNamespace <- "{5C2E8A41-7D93-4B16-8F0A-2E6B9D14C375}"
nullGuid <- "{00000000-0000-0000-0000-000000000000}"

# The platform's INVOKEKIND values and the function flags the package sets.
.invokeKinds <- c(method = 1L, get = 2L, put = 4L, putref = 8L)
.restrictedHidden <- 0x41L  # FUNCFLAG_FRESTRICTED | FUNCFLAG_FHIDDEN

# One member of a description.
describedMember <- function(name, id, kind, params = character(), optional = logical(length(params)),
                            types = rep(VARTYPE[["VT_VARIANT"]], length(params)), vararg = FALSE,
                            result = VARTYPE[["VT_VARIANT"]], help = "", flags = 0L) {
  list(name = as.character(name), id = as.integer(id), kind = .invokeKinds[[kind]],
       params = as.character(params), optional = as.logical(optional), types = as.integer(types),
       vararg = isTRUE(vararg), result = as.integer(result), help = as.character(help),
       flags = as.integer(flags))
}

# The parameters a client sees of an R function: its formals before "...",
# those with a default optional; "..." itself becomes a last parameter that
# takes the rest (vararg). `reversed` for the servers whose functions get
# the client's arguments last first: the client's first argument is then
# the function's last formal.
functionParameters <- function(fun, reversed = FALSE) {
  formalList <- if (is.primitive(fun)) formals(args(fun)) else if (is.function(fun)) formals(fun)
  if (is.null(formalList) && is.primitive(fun)) formalList <- alist(... = )
  formalNames <- names(formalList)
  dots <- match("...", formalNames)
  before <- if (is.na(dots)) seq_along(formalNames) else seq_len(dots - 1L)
  optional <- vapply(formalList[before], function(default) !identical(default, quote(expr = )), NA,
                     USE.NAMES = FALSE)
  params <- formalNames[before]
  if (reversed) {
    params <- rev(params)
    optional <- rev(optional)
  }
  vararg <- !is.na(dots)
  if (vararg) {
    params <- c(params, "args")
    optional <- c(optional, TRUE)
  }
  list(params = params, optional = optional, vararg = vararg)
}

# The VARTYPE declared for a member's result or parameter, or VT_VARIANT.
declaredType <- function(declared, what) {
  type <- declared[[what]]
  if (is.null(type)) return(VARTYPE[["VT_VARIANT"]])
  vartypeCode(type)
}

methodMember <- function(name, id, fun, help, declared, reversed = FALSE) {
  p <- functionParameters(fun, reversed)
  types <- rep(VARTYPE[["VT_VARIANT"]], length(p$params))
  if (length(declared)) types <- vapply(p$params, function(param) declaredType(declared, param), 0L)
  if (p$vararg) types[[length(types)]] <- VARTYPE[["VT_VARIANT"]]
  describedMember(name, id, "method", p$params, p$optional, types, p$vararg,
                  declaredType(declared, "result"), help)
}

# The text given for a member, matched without regard to letter case.
memberText <- function(texts, name) {
  if (!length(texts)) return("")
  at <- match(tolower(name), tolower(names(texts)))
  if (is.na(at)) "" else texts[[at]]
}

# What identifies an interface's members: their names, identifiers, kinds
# and parameters.
memberSignature <- function(members) {
  paste(vapply(members, function(m) paste(m$name, m$id, m$kind, paste(m$params, collapse = ",")), ""),
        collapse = ";")
}

# A whole description: the type's name is the last part of `name`
# ("Budget.Calculator" gives "Calculator", in the library "Budget"); its
# events, when it fires any, are the interface "CalculatorEvents". Each
# interface's identifier is derived from the name and its members, so it is
# the same in every session and changes when the members do.
typeDescription <- function(name, members, help = "", events = list(), constants = list()) {
  parts <- strsplit(name, ".", fixed = TRUE)[[1]]
  typeName <- parts[[length(parts)]]
  libraryName <- if (length(parts) > 1) paste(parts[-length(parts)], collapse = "_") else "QuillServer"
  fires <- length(events) > 0
  list(name = typeName, help = help,
       interfaceId = nameBasedUuid(serverInterfaceNamespace, paste(tolower(name), memberSignature(members))),
       className = paste0(typeName, "Class"), classId = nameBasedClsid(name),
       libraryName = libraryName, libraryHelp = "", libraryId = nameBasedUuid(typeLibraryNamespace, tolower(name)),
       members = members,
       eventsName = if (fires) paste0(typeName, "Events") else "",
       eventsId = if (fires) nameBasedUuid(serverEventsNamespace, paste(tolower(name), memberSignature(events)))
                  else nullGuid,
       events = events,
       enumerations = describedEnumerations(constants))
}

# The member identifiers of an enumeration's constants: from this one on,
# by position, as type library compilers number them.
.firstConstantId <- 0x40000000L

# Enumerations as descriptions carry them: by name, the constants' names,
# values (as doubles: a LONG's range is wider than an integer's) and ids.
describedEnumerations <- function(constants) {
  unname(Map(function(name, values) {
    list(name = name, names = names(values), values = as.double(values),
         ids = .firstConstantId + seq_along(values) - 1L)
  }, names(constants), constants))
}

describeServer <- function(handle, description) .Call(R_describeServer, handle, description)

# What is past the limits of type information in `members` (one type's
# described members), as the end of an argument error; NULL when they fit.
typeInfoExcess <- function(members) {
  limits <- .Call(R_typeInfoLimits)
  if (length(members) > limits$members)
    return(sprintf("describes %d members: type information can describe at most %d (a writable property counts twice, as its get and its put)",
                   length(members), limits$members))
  counts <- vapply(members, function(m) length(m$params), 0L)
  widest <- which.max(counts)
  if (length(widest) && counts[[widest]] > limits$parameters)
    return(sprintf("gives \"%s\" %d parameters: type information can describe at most %d a member",
                   members[[widest]]$name, counts[[widest]], limits$parameters))
  NULL
}

# Refuses a definition whose members type information cannot describe.
checkDescribable <- function(members, arg, call = sys.call(-1L)) {
  excess <- typeInfoExcess(members)
  if (!is.null(excess)) argumentError(arg, excess, call, class = "QuillServer_error_limit")
  members
}

# The members of a comObject(): methods, then properties (a get, and a put
# unless read-only), numbered from 1 in that order, the default member at
# DISPID_VALUE and an enumerable object's _NewEnum at DISPID_NEWENUM.
comObjectMembers <- function(methods, properties, readOnly, default, enumerate, help, types) {
  names <- c(names(methods), names(properties))
  ids <- seq_along(names)
  if (!is.null(default)) ids[match(tolower(default), tolower(names))] <- 0L
  declared <- function(name) {
    if (!length(types)) return(list())
    at <- match(tolower(name), tolower(names(types)))
    if (is.na(at)) list() else as.list(types[[at]])
  }
  members <- Map(function(name, id, fun) methodMember(name, id, fun, memberText(help, name), declared(name)),
                 names(methods), ids[seq_along(methods)], methods)
  for (i in seq_along(properties)) {
    name <- names(properties)[[i]]
    id <- ids[[length(methods) + i]]
    type <- declaredType(declared(name), "result")
    members <- c(members, list(describedMember(name, id, "get", result = type, help = memberText(help, name))))
    if (!tolower(name) %in% tolower(readOnly))
      members <- c(members, list(describedMember(name, id, "put", "", types = type,
                                                 result = VARTYPE[["VT_EMPTY"]], help = memberText(help, name))))
  }
  if (!is.null(enumerate))
    members <- c(members, list(describedMember("_NewEnum", DISPID_NEWENUM, "get", result = VARTYPE[["VT_UNKNOWN"]],
                                               flags = .restrictedHidden)))
  unname(members)
}

# Servers of functions addressed by position: each name's identifier is its
# position from 1 (none is the default member, DISPID_VALUE), and the
# functions get the client's arguments last first.
positionalMembers <- function(names, functions) {
  served <- !is.na(names)  # an NA name is no member
  unname(Map(function(name, id, fun) methodMember(name, id, fun, "", list(), reversed = TRUE),
             names[served], seq_along(names)[served], functions[served]))
}

# The positional kinds served any number of functions before they described
# them: past the limits of type information they are served undescribed.
describePositional <- function(handle, name, members) {
  if (is.null(typeInfoExcess(members))) describeServer(handle, typeDescription(name, members))
}

# A definition-list server's declared members: a list of
# list(name, id, kind = "method"/"get"/"put"/"putref", params, optional, help).
declaredMembers <- function(members, call = sys.call(-1L)) {
  if (!is.list(members) || !all(vapply(members, function(m) is.list(m) && is.character(m$name) &&
                                         length(m$name) == 1 && is.numeric(m$id), NA)))
    argumentError("members", "must be a list of members, each a list with a name and an id", call)
  lapply(members, function(m) {
    kind <- if (is.null(m$kind)) "method" else m$kind
    if (!kind %in% names(.invokeKinds))
      argumentError("members", sprintf("has a kind \"%s\": use method, get, put or putref", kind), call)
    params <- if (is.null(m$params)) character() else m$params
    describedMember(m$name, m$id, kind, params,
                    optional = if (is.null(m$optional)) logical(length(params)) else m$optional,
                    help = if (is.null(m$help)) "" else m$help)
  })
}
