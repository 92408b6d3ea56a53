#' The named constants of an object's type library
#'
#' `comConstants(obj)` reads the enumerations of the type library that
#' holds an object's type information, as any client finds them
#' (`IDispatch::GetTypeInfo(0)`, `ITypeInfo::GetContainingTypeLib`, then
#' every `TKIND_ENUM` type of the library: its name, and each constant's
#' name and value), so that a foreign library's constants become R values
#' in place of magic numbers. It works on the package's own servers (whose
#' enumerations [comObject()]'s `constants` declares) and on any foreign
#' `"COMIDispatch"` reference alike. An object that offers no type
#' information is an error; so is one whose library answers what cannot be
#' read (a failed call, a success with nothing), naming the call.
#'
#' @param obj a server handle or a `"COMIDispatch"` reference.
#' @return a named list, by enumeration in the library's order, of named
#'   integer vectors (doubles when a value does not fit an integer).
#' @seealso [comTypeInfo()] with `constants = TRUE` for the same as a
#'   table.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' palette <- comObject(methods = list(paint = function(colour) colour),
#'                      name = "QuillDemo.Palette",
#'                      constants = list(Colour = c(Red = 1L, Green = 2L, Blue = 4L),
#'                                       Finish = c(Matt = 0L, Gloss = -1L)))
#' colours <- comConstants(palette)
#' colours$Colour[["Green"]]
#' comCall(palette, "paint", colours$Colour[["Blue"]])
#' comRelease(palette)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
comConstants <- function(obj) readConstants(obj, sys.call())

# comConstants() for the user's call `call`.
readConstants <- function(obj, call) {
  checkReadable(obj, call)
  read <- withArgument(.Call(R_comConstants, obj), "obj", call)
  if (read$status == 1) noTypeInformation(obj, call)
  if (read$status < 0)
    abortCOM(sprintf("%s: the enumerations of %s could not be read: %s %s", statusText(read$status),
                     objectLabel(obj), read$call,
                     if (read$empty) "answered success with what cannot be read" else "failed"),
             read$status, call, method = read$call)
  read$enumerations
}

# comTypeInfo(obj, constants = TRUE): one row a constant.
constantTable <- function(enumerations) {
  values <- unlist(enumerations, use.names = FALSE)
  data.frame(enumeration = rep(names(enumerations), lengths(enumerations)),
             name = as.character(unlist(lapply(enumerations, names), use.names = FALSE)),
             value = if (is.null(values)) integer() else values,
             stringsAsFactors = FALSE)
}
