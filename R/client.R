#' Call IUnknown on a COM object
#'
#' The `IUnknown` half of the package's automation client: every call goes
#' through the object's virtual table, exactly as a foreign client's would,
#' so these show what a client sees of a server object.
#'
#' `comQueryInterface()` asks for an interface by its identifier and gives a
#' reference object (`"COMIDispatch"` for `IDispatch`, else `"COMUnknown"`)
#' that owns the reference the query added, or `NULL` when the object
#' declines. `comAddRef()` and `comRelease()` give the count the object
#' returned. The final `comRelease()` of a server object destroys it; its
#' handle no longer reaches it afterwards.
#'
#' @param obj a server handle or a `"COMIDispatch"`/`"COMUnknown"` reference.
#' @param iid the interface identifier in its braced text form.
#' @return `comQueryInterface()`: a reference object or `NULL`;
#'   `comAddRef()`, `comRelease()`: the new reference count.
#' @export
#' @examples
#' \dontshow{Sys.setenv(QUILL_DRIVE_C = tempdir())}
#' obj <- definitionServer(function(id, flags, args, named) NULL,
#'                         function(names) rep(-1L, length(names)))
#' comAddRef(obj)
#' comRelease(obj)
#' disp <- comQueryInterface(obj, IID_IDispatch)
#' rm(disp); invisible(gc()) # the reference's count is given back
#' comRelease(obj)
comQueryInterface <- function(obj, iid) {
  .Call(R_comQueryInterface, obj, iid)
}

#' @rdname comQueryInterface
#' @export
comAddRef <- function(obj) {
  .Call(R_comAddRef, obj)
}

#' @rdname comQueryInterface
#' @export
comRelease <- function(obj) {
  .Call(R_comRelease, obj)
}

#' Interface identifiers
#'
#' The identifiers of the interfaces every server object answers, and of
#' the one that tells a client whether error information is published.
#'
#' @format character strings in braced registry form.
#' @export
#' @examples
#' \dontshow{Sys.setenv(QUILL_DRIVE_C = tempdir())}
#' IID_IDispatch
IID_IUnknown <- "{00000000-0000-0000-C000-000000000046}"

#' @rdname IID_IUnknown
#' @export
IID_IDispatch <- "{00020400-0000-0000-C000-000000000046}"

#' @rdname IID_IUnknown
#' @export
IID_ISupportErrorInfo <- "{DF0B3D60-548F-101B-8E65-08002B2BD119}"
