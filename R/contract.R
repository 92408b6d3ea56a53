# The functions the native library reaches by name, always in the package's
# namespace (so the package works without being attached, and a user's
# global function of the same name changes nothing). `QueryInterface` is the
# place to extend: its methods may be defined anywhere.

#' Answer a client's request for another interface
#'
#' When a COM client asks a server object for an interface other than
#' `IUnknown` and `IDispatch`, the object calls `QueryInterface(def, iid)` with
#' the R value that defines it and the interface identifier in its braced
#' text form. Answer `TRUE` to hand out the object itself, `FALSE` to decline,
#' or an external pointer whose address is the interface to hand out. The
#' default declines; define methods for classes of your own definitions.
#'
#' @param def the server object's held R value.
#' @param iid the interface identifier, such as
#'   `"{DF0B3D60-548F-101B-8E65-08002B2BD119}"`.
#' @return `TRUE`, `FALSE` or an external pointer.
#' @export
#' @examples
#' \dontshow{Sys.setenv(QUILL_DRIVE_C = tempdir())}
#' QueryInterface(list(), "{DF0B3D60-548F-101B-8E65-08002B2BD119}")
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
#' @param msg the message.
#' @param code the status code: a name from [comErrorCodes()] such as
#'   `"E_FAIL"`, or a number (signed, or the unsigned 32-bit pattern; an
#'   integer `NA` stands for 0x80000000). Anything else is refused.
#' @return Does not return.
#' @export
#' @examples
#' \dontshow{Sys.setenv(QUILL_DRIVE_C = tempdir())}
#' tryCatch(COMStop("Member not found.", -2147352573L),
#'          COMError = function(e) conditionCode(e))
#' tryCatch(COMStop("Out of paper", "E_FAIL"), COMError = function(e) e$name)
COMStop <- function(msg, code) {
  code <- statusCode(code)
  stop(comErrorCondition(msg, code))
}

comErrorCondition <- function(msg, code, call = NULL) {
  structure(class = c("COMError", "error", "condition"),
            list(message = msg, call = call, code = code, name = comErrorName(code)))
}

# The symbolic name of a status code (an integer NA stands for 0x80000000),
# or NA.
comErrorName <- function(code) {
  if (length(code) != 1 || !is.numeric(code)) return(NA_character_)
  value <- if (is.na(code) && is.integer(code)) -2147483648 else as.numeric(code)
  if (!is.na(value) && value > 2147483647) value <- value - 4294967296
  codes <- comErrorCodes()
  names(codes)[match(value, codes)]
}

#' @rdname COMStop
#' @param e a `"COMError"` condition.
#' @export
conditionCode <- function(e) e$code

# The package's state: the registry of COM objects, keyed by the pointer's
# text, and the class definitions registered by CLSID.
.quillState <- new.env(parent = emptyenv())
.quillState$registry <- character()
.quillState$classes <- list()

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

#' The package's COM object registry
#'
#' The keys (an object's pointer as text) of the COM objects recorded in the
#' package's registry.
#'
#' @return a character vector of keys.
#' @export
#' @examples
#' comRegistered()
comRegistered <- function() .quillState$registry

#' Register and look up COM class definitions by CLSID
#'
#' `registerCOMClass()` stores an R definition under a class identifier;
#' `GetCOMClassDef()` finds it again (the library asks it when it resolves a
#' CLSID). Identifiers are compared without regard to letter case.
#'
#' @param clsid the class identifier in its braced text form.
#' @param def the R definition to keep.
#' @return `GetCOMClassDef()`: the definition, or `NULL` when none is
#'   registered. `registerCOMClass()`: the previous definition, invisibly.
#' @export
#' @examples
#' \dontshow{Sys.setenv(QUILL_DRIVE_C = tempdir())}
#' id <- "{6B29FC40-CA47-1067-B31D-00DD010662DA}"
#' registerCOMClass(id, list(name = "Calculator"))
#' GetCOMClassDef(id)$name
#' registerCOMClass(id, NULL)
GetCOMClassDef <- function(clsid) {
  .quillState$classes[[toupper(clsid)]]
}

#' @rdname GetCOMClassDef
#' @export
registerCOMClass <- function(clsid, def) {
  key <- toupper(clsid)
  old <- .quillState$classes[[key]]
  .quillState$classes[[key]] <- def
  invisible(old)
}
