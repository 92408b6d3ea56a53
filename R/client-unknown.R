#' Call IUnknown on a COM object
#'
#' The `IUnknown` half of the package's automation client: every call goes
#' through the object's virtual table, exactly as a foreign client's would,
#' so these show what a client sees of a server object.
#'
#' Every R object that reaches a COM object owns counts on it and keeps a
#' tally of them: a server's handle owns the server's initial count, and a
#' `"COMIDispatch"` or `"COMUnknown"` reference the count it was made with.
#' What is left of them is given back when R collects the object, or when R
#' exits. `comAddRef()` adds a count to the object's tally; `comRelease()`
#' gives one of its own back early, and once it has none left a further
#' `comRelease()` is an error, never a second release. A server that a
#' client still holds stays alive after R lets go of it; the last release,
#' on either side, runs its `destroy` hook and ends it.
#'
#' `comQueryInterface()` asks for an interface by its identifier and gives a
#' reference object (`"COMIDispatch"` for `IDispatch`, else `"COMUnknown"`)
#' that owns the count the query added, or `NULL` when the object declines.
#' `comAddRef()` and `comRelease()` give the count the object returned.
#'
#' @family low-level names
#' @param obj a server handle or a `"COMIDispatch"`/`"COMUnknown"` reference.
#' @param iid the interface identifier in its braced text form.
#' @return `comQueryInterface()`: a reference object or `NULL`;
#'   `comAddRef()`, `comRelease()`: the object's new reference count.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' obj <- definitionServer(function(id, flags, args, named) NULL,
#'                         function(names) rep(-1L, length(names)),
#'                         destroy = function() message("destroyed"))
#' comAddRef(obj)  # 2: the handle now owns two counts
#' comRelease(obj) # 1
#' disp <- comQueryInterface(obj, IID_IDispatch)
#' comRelease(obj) # the handle's last count; the reference keeps it alive
#' try(comRelease(obj)) # not a second release
#' comRelease(disp) # the last count: destroyed
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
comQueryInterface <- function(obj, iid) {
  checkCounting(obj)
  if (!is.character(iid) || length(iid) != 1 || is.na(iid) ||
      !grepl("^\\{[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\\}$", iid))
    argumentError("iid", "must be one interface identifier of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}")
  .Call(R_comQueryInterface, obj, iid)
}

#' @rdname comQueryInterface
#' @export
comAddRef <- function(obj) {
  checkCounting(obj)
  .Call(R_comAddRef, obj)
}

#' @rdname comQueryInterface
#' @export
comRelease <- function(obj) {
  checkCounting(obj)
  .Call(R_comRelease, obj)
}

# The object of the IUnknown verbs: a server handle or a reference object.
checkCounting <- function(obj, call = sys.call(-1L)) {
  if (!inherits(obj, "COMServer") && !isServerHandle(obj) && !is(obj, "COMUnknown"))
    argumentError("obj", "must be a server handle or a \"COMIDispatch\" or \"COMUnknown\" reference",
                  call)
}

#' Interface identifiers
#'
#' The identifiers of the interfaces every server object answers, and of
#' the one that tells a client whether error information is published.
#'
#' @family low-level names
#' @format character strings in braced registry form.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' IID_IDispatch
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
IID_IUnknown <- "{00000000-0000-0000-C000-000000000046}"

#' @rdname IID_IUnknown
#' @export
IID_IDispatch <- "{00020400-0000-0000-C000-000000000046}"

#' @rdname IID_IUnknown
#' @export
IID_ISupportErrorInfo <- "{DF0B3D60-548F-101B-8E65-08002B2BD119}"
