#' Create or find a COM object by name
#'
#' `comCreate()` creates a new object of a class, as a client's
#' `CreateObject()` does: the ProgID (or braced class identifier) is
#' resolved by the platform (`CLSIDFromProgID`, `CLSIDFromString`) and the
#' object made by `CoCreateInstance` for `IDispatch`. `comGetActive()` gives
#' the object published for the class in the running object table, as
#' `GetObject(, progid)` does ([publishObject()]).
#'
#' A failure raises a `"COMError"` naming `what`: `CO_E_CLASSSTRING` for a
#' ProgID that resolves to nothing, `REGDB_E_CLASSNOTREG` for a class with
#' no class object registered, `MK_E_UNAVAILABLE` when nothing is
#' published, and `E_FAIL` with the factory's message when an R factory
#' fails.
#'
#' @family calling
#' @param what a ProgID, or a class identifier in braced text form.
#' @return a `"COMIDispatch"` reference owning one count on the object.
#' @export
#' @examplesIf .Platform$OS.type != "windows" || interactive()
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' # Writes keys for the current user (and deletes them): on Windows, in the
#' # user's own registry, so R CMD check runs it only elsewhere.
#' registerServer("Budget.Greeter", function()
#'   comObject(methods = list(hello = function(name) paste("Hello,", name))))
#' greeter <- comCreate("Budget.Greeter")
#' comCall(greeter, "hello", "Ada")
#' tryCatch(comCreate("Budget.Nothing"), COMError = function(e) e$name)
#' unregisterServer("Budget.Greeter")
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
comCreate <- function(what) {
  checkClassName(what)
  creationResult(what, .Call(R_comCreate, what), "create", sys.call())
}

#' @rdname comCreate
#' @export
comGetActive <- function(what) {
  checkClassName(what)
  creationResult(what, .Call(R_comGetActive, what), "find the active object of", sys.call())
}

checkClassName <- function(what, call = sys.call(-1L)) {
  if (!is.character(what) || length(what) != 1 || is.na(what) || !nzchar(what) ||
      grepl("[^ -~]|\\\\", what))
    argumentError("what", "must be a ProgID or a braced class identifier: one string of ASCII text without backslashes",
                  call)
}

creationResult <- function(what, answer, verb, call) {
  if (answer$status >= 0) return(answer$ref)
  reason <- if (is.null(answer$description)) scodeString(answer$status) else answer$description
  hint <- if (identical(comErrorName(answer$status), "CO_E_CLASSSTRING"))
    c(i = sprintf("No class is registered under that name: an R server is registered with registerServer(\"%s\", factory)",
                  what))
  abortCOM(c(sprintf("Cannot %s %s: %s", verb, what, reason), hint), answer$status, call)
}
