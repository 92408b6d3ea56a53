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
#' With `launch`, a script, the class's key also gets `LocalServer32`: the
#' installed R's `Rscript` (from [R.home()]), the script and the switch
#' `/Automation`, to which COM adds `-Embedding`. A client's `CreateObject`
#' then starts R with that script when no session serves the class. These
#' keys stay when R exits, until `unregisterServer()`. In the R that COM
#' starts, `registerServer()` registers the class object only (the keys are
#' what started it, and stand), suspended until the script calls
#' [comServe()], which serves until the last client has let go of the last
#' object and lock, then returns, so that the script ends and R exits. The
#' script is usually the one that registered in the first place:
#'
#' ```
#' library(QuillServer)
#' registerServer("Budget.Calculator", function() comObject(...),
#'                launch = "C:/Users/me/budget/server.R")
#' comServe()
#' ```
#'
#' Run once (`Rscript server.R`, stopped when you like), it writes the keys
#' and serves; afterwards each `CreateObject` that finds no R serving starts
#' one. A client that comes while that R serves reaches the same R.
#'
#' A ProgID has at most 39 characters, letters, digits and periods, and
#' starts with a letter (`"Budget.Calculator"`, `"Budget.Calculator.2"`).
#' The default class identifier is the name-based (version 5) UUID of the
#' lower-cased ProgID in a namespace of the package's own, so a class keeps
#' its identifier from one session to the next.
#'
#' @family serving
#' @param progid the ProgID.
#' @param factory a function of no arguments returning a server (any kind
#'   the package makes, or a `"COMIDispatch"` reference). An R error in it
#'   fails the client's creation with `E_FAIL` and the error's message.
#' @param clsid the class identifier in braced text form, or `NULL` for the
#'   name-based default.
#' @param description the class's readable name, written as the keys'
#'   default values.
#' @param launch the path of an R script that serves the class, for COM to
#'   start when a client creates the class and no R serves it; `NULL` for
#'   none.
#' @param typeLibrary `TRUE` to write a type library for the class, so
#'   that clients can bind early (a spreadsheet macro's reference to the
#'   library, `Dim c As QuillDemo.Calculator`). The factory runs once, at
#'   registration, to make a prototype whose type information (see
#'   [comObject()]) gives the members; the prototype is released at once.
#'   The file, `<ProgID>.tlb`, goes into the per-user data folder
#'   (`QuillServer\TypeLib` in the user's `LOCALAPPDATA` folder on Windows,
#'   `TypeLib` in `tools::R_user_dir("QuillServer", "data")` elsewhere, or
#'   `$QUILL_DATA_DIR/TypeLib` on any system when that is set), with the library
#'   identifier the name-based UUID of the ProgID (so the same in every
#'   session), registered for the current user under
#'   `HKEY_CURRENT_USER\Software\Classes\TypeLib\<LIBID>\1.0` (its
#'   `0\win64` or `0\win32` file, `FLAGS` and `HELPDIR`) and the class's
#'   `TypeLib` key. Unregistering the class deletes the keys and the file.
#'   The folder is made closed to other users, and refused (an error of
#'   class `"QuillServer_error_registration"`) when it is another user's or
#'   others may write to it; the file is written beside its name and then
#'   renamed to it, so that a link already there is replaced, never written
#'   through. The file is written by the platform's type library writer
#'   (`CreateTypeLib2`): Windows's own, or elsewhere the package's, which
#'   writes the same format for the dispatch interfaces and classes the
#'   package describes.
#' @return `registerServer()`: an object of class `"COMServerRegistration"`
#'   (`progid`, `clsid`, `description`, `keys`, `launch`: the command line
#'   of `LocalServer32`, or `NULL`, and `typeLibrary`: `NULL`, or its
#'   `libid`, `path` and `keys`). `unregisterServer()`: `TRUE`, invisibly.
#' @seealso [comCreate()], [comServe()], [publishObject()].
#' @export
#' @examplesIf .Platform$OS.type != "windows" || interactive()
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' # Writes keys for the current user (and deletes them): on Windows, in the
#' # user's own registry, so R CMD check runs it only elsewhere.
#' reg <- registerServer("Budget.Example", function()
#'   comObject(methods = list(add = function(a, b) a + b)))
#' reg
#' calc <- comCreate("Budget.Example")
#' comCall(calc, "add", 2, 3)
#' unregisterServer("Budget.Example")
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
registerServer <- function(progid, factory, clsid = NULL, description = progid, launch = NULL,
                           typeLibrary = FALSE) {
  call <- sys.call()
  checkProgid(progid, call)
  if (!is.function(factory))
    argumentError("factory", "must be a function of no arguments that returns a server")
  required <- requiredArguments(factory)
  if (length(required))
    argumentError("factory", sprintf("must take no arguments: each client's creation calls factory(), but it needs %s",
                                     paste(required, collapse = ", ")))
  if (!isTRUE(typeLibrary) && !isFALSE(typeLibrary)) argumentError("typeLibrary", "must be TRUE or FALSE", call)
  publishClass(progid, clsid, description, call,
               function(clsid, startedByCom) .Call(R_registerClassObject, progid, clsid, factory, startedByCom),
               launch = launch,
               typeLibrary = if (typeLibrary) function(clsid) registerTypeLibrary(progid, clsid, factory, description, call))
}

# Registers a class object (what `register(clsid, startedByCom)` registers
# with the platform, answering its status, cookie and a handle of the class
# object) under progid: the per-user keys written (with the command line of
# `launch`), the type library that `typeLibrary(clsid)` registers, the
# session's record kept, and everything revoked at R's exit. For
# registerServer(), and for a class object of another package's
# (registerForeignClassObject()).
publishClass <- function(progid, clsid, description, call, register, launch = NULL, typeLibrary = NULL) {
  if (!is.character(description) || length(description) != 1 || is.na(description))
    argumentError("description", "must be one string", call)
  key <- tolower(progid)
  if (!is.null(.servers$classes[[key]]))
    stateError(sprintf("%s is already registered: unregisterServer(\"%s\") first", progid, progid),
               "QuillServer_error_registration", call)
  clsid <- if (is.null(clsid)) nameBasedClsid(progid) else checkClsid(clsid, call)
  startedByCom <- launchedByCOM()
  command <- if (is.null(launch) || startedByCom) NULL else launchCommand(launch, call)
  armExitRevocation()
  answer <- register(clsid, startedByCom)
  if (answer$status < 0)
    abortCOM(sprintf("Cannot register %s: %s", progid, scodeString(answer$status)),
             answer$status, call)
  # In the R that COM started, the keys that started it stand.
  status <- if (startedByCom) 0 else .Call(R_writeClassKeys, progid, clsid, description, if (is.null(command)) "" else command)
  if (status != 0) {
    .Call(R_revokeClassObject, answer$cookie)
    .Call(R_deleteClassKeys, progid, clsid)
    stateError(sprintf("Cannot write the registry keys of %s (error %d)", progid, status),
               "QuillServer_error_registration", call)
  }
  library <- if (!is.null(typeLibrary)) tryCatch(typeLibrary(clsid), error = function(e) {
    .Call(R_revokeClassObject, answer$cookie)
    .Call(R_deleteClassKeys, progid, clsid)
    stop(e)
  })
  registration <- structure(
    list(progid = progid, clsid = clsid, description = description,
         keys = c(classKeys(progid, clsid), library$keys), launch = command, cookie = answer$cookie,
         classObject = answer$classObject, typeLibrary = library,
         keepKeys = startedByCom || !is.null(command)),
    class = "COMServerRegistration")
  .servers$classes[[key]] <- registration
  registerCOMClass(clsid, registration)
  registration
}

#' @rdname registerServer
#' @export
unregisterServer <- function(progid) {
  call <- sys.call()
  checkProgid(progid, call)
  registration <- .servers$classes[[tolower(progid)]]
  if (is.null(registration))
    stateError(sprintf("%s is not registered in this session", progid), "QuillServer_error_registration", call)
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
#' @family serving
#' @param obj a server, or a `"COMIDispatch"` reference.
#' @param progid the ProgID to publish it under.
#' @param publication what `publishObject()` returned, or a ProgID (every
#'   publication under it).
#' @return `publishObject()`: an object of class `"COMPublication"`
#'   (`progid`, `clsid`, `cookie`). `unpublishObject()`: `TRUE`, invisibly.
#' @export
#' @examplesIf .Platform$OS.type != "windows" || interactive()
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' # Writes keys for the current user (and deletes them): on Windows, in the
#' # user's own registry, so R CMD check runs it only elsewhere.
#' counter <- comObject(properties = list(count = 42))
#' pub <- publishObject(counter, "Budget.Counter")
#' comGet(comGetActive("Budget.Counter"), "count")
#' unpublishObject(pub)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
publishObject <- function(obj, progid) {
  call <- sys.call()
  checkCallable(obj, call)
  checkProgid(progid, call)
  if (length(publicationsOf(progid)))
    stateError(sprintf("%s is already published: unpublishObject(\"%s\") first", progid, progid),
               "QuillServer_error_registration", call)
  registration <- .servers$classes[[tolower(progid)]]
  ownKeys <- is.null(registration)
  clsid <- if (ownKeys) nameBasedClsid(progid) else registration$clsid
  armExitRevocation()
  answer <- withArgument(.Call(R_registerActiveObject, obj, clsid), "obj", call)
  if (answer$status < 0)
    abortCOM(sprintf("Cannot publish %s: %s", progid, scodeString(answer$status)), answer$status, call)
  if (ownKeys && .Call(R_writeClassKeys, progid, clsid, progid, "") != 0) {
    .Call(R_revokeActiveObject, answer$cookie)
    .Call(R_deleteClassKeys, progid, clsid)
    stateError(sprintf("Cannot write the registry keys of %s", progid), "QuillServer_error_registration")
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
    if (!is.character(publication))
      argumentError("publication", "must be what publishObject() returned, or a ProgID")
    checkProgid(publication, arg = "publication")
    matching <- publicationsOf(publication)
  }
  matching <- Filter(Negate(is.null), matching)
  if (length(matching) == 0)
    stateError("Nothing of that is published in this session", "QuillServer_error_registration")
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
  if (!is.null(x$typeLibrary))
    cat("  type library: ", x$typeLibrary$libid, " ", x$typeLibrary$path, "\n", sep = "")
  if (!is.null(x$launch)) cat("  launch:      ", x$launch, "\n", sep = "")
  locks <- .Call(R_classObjectLocks, x$classObject)
  cat("  state:       ", if (!standing) "revoked" else if (is.na(locks)) {
    sprintf("registered (cookie %d, a class object of another package)", x$cookie)
  } else {
    sprintf("registered (cookie %d, %d server locks)", x$cookie, locks)
  }, "\n", sep = "")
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

checkProgid <- function(progid, call = sys.call(-1L), arg = "progid") {
  if (!is.character(progid) || length(progid) != 1 || is.na(progid) ||
      nchar(progid) > 39 || !grepl("^[A-Za-z][A-Za-z0-9.]*$", progid))
    argumentError(arg, "must be a ProgID: one string of at most 39 letters, digits and periods, starting with a letter",
                  call)
  invisible(progid)
}

checkClsid <- function(clsid, call = sys.call(-1L)) {
  if (!is.character(clsid) || length(clsid) != 1 || is.na(clsid) ||
      !grepl("^\\{[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\\}$", clsid))
    argumentError("clsid", "must be one string of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", call)
  toupper(clsid)
}

# The formal arguments of fun that a call without arguments leaves without
# a value.
requiredArguments <- function(fun) {
  formals <- formals(args(fun))
  if (is.null(formals)) return(character())
  required <- vapply(formals, function(default) identical(default, quote(expr = )), NA)
  setdiff(names(formals)[required], "...")
}

# The version-5 UUID of a name in a namespace UUID, braced.
nameBasedUuid <- function(namespace, name) .Call(R_nameBasedUuid, namespace, enc2utf8(name))

# The stable class identifier of a ProgID.
nameBasedClsid <- function(progid) nameBasedUuid(serverClsidNamespace, tolower(progid))

classKeys <- function(progid, clsid) {
  paste0("HKEY_CURRENT_USER\\Software\\Classes\\", c(progid, paste0("CLSID\\", clsid)))
}

# keys: whether the class's keys go too (R's exit keeps those that start a
# server: they are for later clients).
revokeServerClass <- function(registration, keys = TRUE) {
  .Call(R_revokeClassObject, registration$cookie)
  if (keys) {
    .Call(R_deleteClassKeys, registration$progid, registration$clsid)
    if (!is.null(registration$typeLibrary)) removeTypeLibrary(registration$typeLibrary)
  }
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
revokeAllServers <- function(atExit = FALSE) {
  for (publication in .servers$published) try(revokePublication(publication), silent = TRUE)
  for (registration in .servers$classes)
    try(revokeServerClass(registration, keys = !(atExit && registration$keepKeys)), silent = TRUE)
  invisible(NULL)
}

armExitRevocation <- function() {
  if (.servers$exitHookArmed) return(invisible())
  reg.finalizer(.servers, function(e) revokeAllServers(atExit = TRUE), onexit = TRUE)
  .servers$exitHookArmed <- TRUE
}

# Whether COM started this R to serve its classes: its command line ends in
# the launch switches.
launchedByCOM <- function() .Call(R_startedByCom, commandArgs(trailingOnly = TRUE))

# The LocalServer32 command line that starts R with `script`: the installed
# R's Rscript, the script, and the switch of Automation servers (COM adds
# -Embedding).
launchCommand <- function(script, call = sys.call(-1L)) {
  if (!is.character(script) || length(script) != 1 || is.na(script) || !file.exists(script))
    argumentError("launch", "must be the path of an existing R script", call)
  rscript <- file.path(R.home("bin"), if (.Platform$OS.type == "windows") "Rscript.exe" else "Rscript")
  paths <- normalizePath(c(rscript, script), winslash = "\\", mustWork = TRUE)
  if (any(grepl('"', paths, fixed = TRUE))) argumentError("launch", "must be a path without double quotes", call)
  sprintf('"%s" "%s" /Automation', paths[[1]], paths[[2]])
}

#' The server classes this session registered
#'
#' `comRegistered()` lists the classes that [registerServer()] (or a class
#' object of another package, through the package's C interface) registered
#' in this session and that are still registered: what
#' `unregisterServer()` would revoke, and R's exit revokes.
#'
#' @return a data frame with one row per class: `progid`, `clsid`,
#'   `description`, `typeLibrary` (the file's path, `NA` without one) and
#'   `launch` (the `LocalServer32` command line, `NA` without one).
#' @family serving
#' @export
#' @examplesIf .Platform$OS.type != "windows" || interactive()
#' # Writes keys for the current user (and deletes them): on Windows, in the
#' # user's own registry, so R CMD check runs it only elsewhere.
#' registerServer("Budget.Listed", function() comObject())
#' comRegistered()
#' unregisterServer("Budget.Listed")
#' nrow(comRegistered())
comRegistered <- function() {
  field <- function(name, read = function(x) x) {
    vapply(.servers$classes, function(r) if (is.null(r[[name]])) NA_character_ else read(r[[name]]), "",
           USE.NAMES = FALSE)
  }
  data.frame(progid = field("progid"), clsid = field("clsid"), description = field("description"),
             typeLibrary = field("typeLibrary", function(library) library$path), launch = field("launch"),
             stringsAsFactors = FALSE)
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

# Stores a class definition by CLSID (NULL forgets it) for GetCOMClassDef(),
# giving the previous one back, invisibly.
registerCOMClass <- function(clsid, def) {
  key <- toupper(clsid)
  old <- .quillState$classes[[key]]
  .quillState$classes[[key]] <- def
  invisible(old)
}
