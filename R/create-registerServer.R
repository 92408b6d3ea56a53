# Publishing R servers by name: server classes that clients create with
# CreateObject, and live servers they find with GetObject. Everything this
# session registers is revoked at R's exit.

# What this session has registered: server classes by lower-cased ProgID,
# published objects by cookie (as text).
.servers <- new.env(parent = emptyenv())

.servers$classes <- list()

.servers$published <- list()

.servers$exitHookArmed <- FALSE

# The fixed namespace of the package's name-based class identifiers.
serverClsidNamespace <- "{8C2E5B3A-41F7-4D6B-9E08-A2C7F3D91B54}"

#' Publish a server class under a ProgID
#'
#' `registerServer()` lets clients create R servers by name: a spreadsheet
#' macro's `CreateObject("Budget.Calculator")`, a script's `new
#' ActiveXObject(...)`, or [comCreate()] in R. Each creation calls `factory()`
#' and hands the client the server it returns.
#'
#' The class is registered twice over: its class object goes into the
#' platform's class table (`CoRegisterClassObject` with `CLSCTX_LOCAL_SERVER`
#' and `REGCLS_MULTIPLEUSE`), and the keys that resolve the ProgID are
#' written for the current user only, under
#' `HKEY_CURRENT_USER\Software\Classes`: `<ProgID>` (default value the
#' description) with its `CLSID` subkey (the class identifier), and
#' `CLSID\<clsid>` (the description) with its `ProgID` subkey. Nothing is
#' written machine-wide. `unregisterServer()` revokes the class object and
#' deletes both keys; whatever is still registered when R exits is revoked
#' the same way. Instances that clients already hold keep working until the
#' clients release them.
#'
#' A ProgID has at most 39 characters, letters, digits and periods, and
#' starts with a letter (`"Budget.Calculator"`, `"Budget.Calculator.2"`).
#' The default class identifier is the name-based (version 5) UUID of the
#' lower-cased ProgID in a namespace of the package's own, so a class keeps
#' its identifier from one session to the next.
#'
#' @param progid the ProgID.
#' @param factory a function of no arguments returning a server (any kind
#'   the package makes, or a `"COMIDispatch"` reference). An R error in it
#'   fails the client's creation with `E_FAIL` and the error's message.
#' @param clsid the class identifier in braced text form, or `NULL` for the
#'   name-based default.
#' @param description the class's readable name, written as the keys'
#'   default values.
#' @return `registerServer()`: an object of class `"COMServerRegistration"`
#'   (`progid`, `clsid`, `description`, `keys`). `unregisterServer()`:
#'   `TRUE`, invisibly.
#' @seealso [comCreate()], [comServe()], [publishObject()].
#' @export
#' @examples
#' reg <- registerServer("Budget.Example", function()
#'   comObject(methods = list(add = function(a, b) a + b)))
#' reg
#' calc <- comCreate("Budget.Example")
#' comCall(calc, "add", 2, 3)
#' unregisterServer("Budget.Example")
registerServer <- function(progid, factory, clsid = NULL, description = progid) {
  checkProgid(progid)
  if (!is.function(factory))
    stop("factory must be a function of no arguments that returns a server")
  if (!is.character(description) || length(description) != 1 || is.na(description))
    stop("description must be one string")
  key <- tolower(progid)
  if (!is.null(.servers$classes[[key]]))
    stop(sprintf("%s is already registered; unregisterServer(\"%s\") first", progid, progid))
  clsid <- if (is.null(clsid)) nameBasedClsid(progid) else checkClsid(clsid)
  armExitRevocation()
  answer <- .Call(R_registerClassObject, progid, clsid, factory)
  if (answer$status < 0)
    stop(comErrorCondition(sprintf("Cannot register %s: %s", progid, scodeString(answer$status)),
                           answer$status))
  status <- .Call(R_writeClassKeys, progid, clsid, description)
  if (status != 0) {
    .Call(R_revokeClassObject, answer$cookie)
    .Call(R_deleteClassKeys, progid, clsid)
    stop(sprintf("Cannot write the registry keys of %s (error %d)", progid, status))
  }
  registration <- structure(
    list(progid = progid, clsid = clsid, description = description,
         keys = classKeys(progid, clsid), cookie = answer$cookie,
         classObject = answer$classObject),
    class = "COMServerRegistration")
  .servers$classes[[key]] <- registration
  registerCOMClass(clsid, registration)
  registration
}

#' @rdname registerServer
#' @export
unregisterServer <- function(progid) {
  checkProgid(progid)
  registration <- .servers$classes[[tolower(progid)]]
  if (is.null(registration)) stop(sprintf("%s is not registered in this session", progid))
  revokeServerClass(registration)
  invisible(TRUE)
}

#' Put a live server in the running object table
#'
#' `publishObject()` makes `obj` the active object of a class, so that a
#' client's `GetObject(, "Budget.Calculator")` (or [comGetActive()] in R)
#' reaches that very instance. A ProgID has one active object: publishing
#' another under a ProgID already published is refused until
#' `unpublishObject()`. The registration is strong: the table holds
#' a reference on the object until `unpublishObject()` or R's exit. A ProgID
#' that no [registerServer()] of this session registered gets its keys
#' written for the publication (and removed with it), so that clients can
#' resolve it.
#'
#' @param obj a server, or a `"COMIDispatch"` reference.
#' @param progid the ProgID to publish it under.
#' @param publication what `publishObject()` returned, or a ProgID (every
#'   publication under it).
#' @return `publishObject()`: an object of class `"COMPublication"`
#'   (`progid`, `clsid`, `cookie`). `unpublishObject()`: `TRUE`, invisibly.
#' @export
#' @examples
#' counter <- comObject(properties = list(count = 42))
#' pub <- publishObject(counter, "Budget.Counter")
#' comGet(comGetActive("Budget.Counter"), "count")
#' unpublishObject(pub)
publishObject <- function(obj, progid) {
  checkProgid(progid)
  if (length(publicationsOf(progid)))
    stop(sprintf("%s is already published; unpublishObject(\"%s\") first", progid, progid))
  registration <- .servers$classes[[tolower(progid)]]
  ownKeys <- is.null(registration)
  clsid <- if (ownKeys) nameBasedClsid(progid) else registration$clsid
  armExitRevocation()
  answer <- .Call(R_registerActiveObject, obj, clsid)
  if (answer$status < 0)
    stop(comErrorCondition(sprintf("Cannot publish %s: %s", progid, scodeString(answer$status)),
                           answer$status))
  if (ownKeys && .Call(R_writeClassKeys, progid, clsid, progid) != 0) {
    .Call(R_revokeActiveObject, answer$cookie)
    .Call(R_deleteClassKeys, progid, clsid)
    stop(sprintf("Cannot write the registry keys of %s", progid))
  }
  publication <- structure(list(progid = progid, clsid = clsid, cookie = answer$cookie,
                                ownKeys = ownKeys),
                           class = "COMPublication")
  .servers$published[[format(answer$cookie)]] <- publication
  publication
}

#' @rdname publishObject
#' @export
unpublishObject <- function(publication) {
  if (inherits(publication, "COMPublication")) {
    matching <- .servers$published[format(publication$cookie)]
  } else {
    checkProgid(publication)
    matching <- publicationsOf(publication)
  }
  matching <- Filter(Negate(is.null), matching)
  if (length(matching) == 0) stop("Nothing of that is published in this session")
  lapply(matching, revokePublication)
  invisible(TRUE)
}

#' @export
print.COMServerRegistration <- function(x, ...) {
  current <- .servers$classes[[tolower(x$progid)]]
  standing <- !is.null(current) && identical(current$cookie, x$cookie)
  cat("<COM server class> ", x$progid, "\n", sep = "")
  cat("  CLSID:       ", x$clsid, "\n", sep = "")
  cat("  description: ", x$description, "\n", sep = "")
  cat("  keys:        ", paste(x$keys, collapse = "\n               "), "\n", sep = "")
  cat("  state:       ", if (standing) {
    sprintf("registered (cookie %d, %d server locks)", x$cookie,
            .Call(R_classObjectLocks, x$classObject))
  } else "revoked", "\n", sep = "")
  invisible(x)
}

#' @export
print.COMPublication <- function(x, ...) {
  standing <- !is.null(.servers$published[[format(x$cookie)]])
  cat("<COM running object> ", x$progid, " ", x$clsid, " (",
      if (standing) sprintf("cookie %d", x$cookie) else "revoked", ")\n", sep = "")
  invisible(x)
}

# This session's publications under a ProgID, in any letter case.
publicationsOf <- function(progid) {
  progids <- vapply(.servers$published, function(p) tolower(p$progid), "")
  .servers$published[progids == tolower(progid)]
}

checkProgid <- function(progid) {
  if (!is.character(progid) || length(progid) != 1 || is.na(progid) ||
      nchar(progid) > 39 || !grepl("^[A-Za-z][A-Za-z0-9.]*$", progid))
    stop("A ProgID is one string of at most 39 letters, digits and periods, starting with a letter",
         call. = FALSE)
  invisible(progid)
}

checkClsid <- function(clsid) {
  if (!is.character(clsid) || length(clsid) != 1 || is.na(clsid) ||
      !grepl("^\\{[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\\}$", clsid))
    stop("clsid must be one string of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", call. = FALSE)
  toupper(clsid)
}

# The version-5 UUID of a name in a namespace UUID, braced.
nameBasedUuid <- function(namespace, name) .Call(R_nameBasedUuid, namespace, enc2utf8(name))

# The stable class identifier of a ProgID.
nameBasedClsid <- function(progid) nameBasedUuid(serverClsidNamespace, tolower(progid))

classKeys <- function(progid, clsid) {
  paste0("HKEY_CURRENT_USER\\Software\\Classes\\", c(progid, paste0("CLSID\\", clsid)))
}

revokeServerClass <- function(registration) {
  .Call(R_revokeClassObject, registration$cookie)
  .Call(R_deleteClassKeys, registration$progid, registration$clsid)
  registerCOMClass(registration$clsid, NULL)
  .servers$classes[[tolower(registration$progid)]] <- NULL
}

revokePublication <- function(publication) {
  .Call(R_revokeActiveObject, publication$cookie)
  if (publication$ownKeys) .Call(R_deleteClassKeys, publication$progid, publication$clsid)
  .servers$published[[format(publication$cookie)]] <- NULL
}

# Everything still registered: publications first, then classes. Each is
# revoked even when another fails.
revokeAllServers <- function() {
  for (publication in .servers$published) try(revokePublication(publication), silent = TRUE)
  for (registration in .servers$classes) try(revokeServerClass(registration), silent = TRUE)
  invisible(NULL)
}

armExitRevocation <- function() {
  if (.servers$exitHookArmed) return(invisible())
  reg.finalizer(.servers, function(e) revokeAllServers(), onexit = TRUE)
  .servers$exitHookArmed <- TRUE
}

# The ProgIDs this session has registered, and those it has published.
registeredServers <- function() {
  list(classes = vapply(.servers$classes, `[[`, "", "progid", USE.NAMES = FALSE),
       published = vapply(.servers$published, `[[`, "", "progid", USE.NAMES = FALSE))
}

# The default value of HKEY_CURRENT_USER\Software\Classes\<path>, or NULL.
classesKeyValue <- function(path) .Call(R_classesKeyValue, path)

# Class objects and running objects registered, and registry keys open, in
# the platform layer; NA where it keeps no counts.
platformRegistrations <- function() unlist(.Call(R_platformRegistrations))
