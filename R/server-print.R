# Marks a new server handle for printing; members, when given, are the names
# its lookup function answers (the native object cannot tell them).
serverHandle <- function(handle, members = NULL) {
  if (!is.null(members)) attr(handle, "QuillServer.members") <- as.character(members)
  class(handle) <- union(class(handle)[class(handle) != "externalptr"], "COMServer")
  handle
}

.serverKinds <- c(RCOMSObject = "definition-list server",
                  RCOMEnvironmentObject = "environment server",
                  RCOMFunctionsObject = "function-list server",
                  RCOMS4Object = "S4 server")

# Server kinds whose functions receive the client's arguments last first.
.argumentsLastFirst <- c("RCOMEnvironmentObject", "RCOMFunctionsObject", "RCOMS4Object")

serverInfo <- function(obj) .Call(R_serverInfo, obj)

# The same for a server handle or a reference to one of the package's
# servers; NULL for anything else.
serverInfoOf <- function(obj) .Call(R_serverInfoOf, obj)

# The R value that defines the server behind obj (as serverInfoOf()), or NULL.
serverHeldValue <- function(obj) .Call(R_serverHeldValue, obj)

# The short description of a server, as messages name it: its class, after
# its name when it has one of its own.
serverLabel <- function(info) {
  if (is.na(info$name) || identical(info$name, info$kind)) return(info$kind)
  sprintf("\"%s\" (%s)", info$name, info$kind)
}

#' @rdname printing
#' @export
format.COMServer <- function(x, ...) {
  info <- serverInfo(x)
  state <- if (info$released) "released" else
    sprintf("%d reference%s", info$count, if (identical(info$count, 1L)) "" else "s")
  members <- attr(x, "QuillServer.members")
  if (is.null(members)) members <- info$members
  memberText <- if (length(members)) paste(members, collapse = ", ") else
    if (info$kind == "RCOMSObject") "those its lookup function answers" else "none"
  # A released server no longer tells; its handle remembers.
  comObjectHandle <- isTRUE(info$comObject) || isTRUE(attr(x, "QuillServer.comObject"))
  kind <- if (comObjectHandle) "comObject() server" else .serverKinds[[info$kind]]
  c(sprintf("<%s: %s, %s>", serverLabel(info), kind, state),
    paste("  members:", memberText),
    if (info$kind %in% .argumentsLastFirst)
      "  arguments arrive last first (use comObject() for the client's order)")
}

#' @rdname printing
#' @export
print.COMServer <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}
