#' The members an object's type information describes
#'
#' `comTypeInfo(obj)` asks an object for its type information as any
#' client does (`IDispatch::GetTypeInfoCount`, `GetTypeInfo(0)`, then
#' `ITypeInfo`'s `GetTypeAttr`, `GetFuncDesc`, `GetVarDesc`, `GetNames` and
#' `GetDocumentation`, each result released) and gives its members, one row
#' a member: a property appears twice, as its get and its put. It works on
#' the package's own servers (see [comObject()]) and on any foreign
#' `"COMIDispatch"` reference alike; an object that offers no type
#' information is an error.
#'
#' `comTypeInfo(obj, events = TRUE)` gives the events instead: the members
#' of the object's default source interface, found as [comConnect()] finds
#' it (`IProvideClassInfo2`, else the class its type information
#' describes); an object that describes no events is an error.
#'
#' @family calling
#' @param obj a server handle or a `"COMIDispatch"` reference.
#' `comTypeInfo(obj, constants = TRUE)` gives the named constants of the
#' object's type library instead, one row a constant, as [comConstants()]
#' reads them.
#'
#' @param events whether to describe the object's events instead of its
#'   members.
#' @param constants whether to list the constants of the object's type
#'   library instead of its members.
#' @return a data frame with the columns `name`, `dispid`, `kind`
#'   (`"method"`, `"get"`, `"put"`, `"putref"`), `params` (a list of the
#'   parameter names; a property put's new value has none), `optional` (how
#'   many parameters are optional), `vararg` (whether the last takes any
#'   further arguments), `result` (the result's `VARTYPE` name) and `help`
#'   (the documentation string). Its attributes `typeName`, `description`,
#'   `library` and `guid` describe the type itself. With `constants =
#'   TRUE`, the columns `enumeration`, `name` and `value`.
#' @seealso [comObject()] for what a server describes.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' calc <- comObject(methods = list(add = function(a, b = 1) a + b),
#'                   properties = list(precision = 2),
#'                   name = "QuillDemo.Calculator",
#'                   help = list(add = "Adds two numbers"))
#' info <- comTypeInfo(calc)
#' info[, c("name", "dispid", "kind", "optional", "help")]
#' attr(info, "typeName")
#' comRelease(calc)
#'
#' job <- comObject(events = list(Done = c("result", "seconds")), name = "QuillDemo.Job")
#' comTypeInfo(job, events = TRUE)[, c("name", "dispid", "params")]
#' attr(comTypeInfo(job, events = TRUE), "typeName") # "JobEvents"
#' comRelease(job)
#'
#' sizes <- comObject(name = "QuillDemo.Sizes", constants = list(Size = c(Small = 1L, Large = 3L)))
#' comTypeInfo(sizes, constants = TRUE)
#' comRelease(sizes)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
comTypeInfo <- function(obj, events = FALSE, constants = FALSE) {
  call <- sys.call()
  if (!isTRUE(events) && !isFALSE(events)) argumentError("events", "must be TRUE or FALSE", call)
  if (!isTRUE(constants) && !isFALSE(constants)) argumentError("constants", "must be TRUE or FALSE", call)
  if (events && constants) argumentError("constants", "cannot be TRUE with `events`: ask for one at a time", call)
  if (constants) return(constantTable(readConstants(obj, call)))
  checkReadable(obj, call)
  described <- withArgument(.Call(R_comTypeInfoTable, obj), "obj", call)
  if (described$status == 1) noTypeInformation(obj, call)
  if (described$status < 0)
    abortCOM(readingFailure(sprintf("the type information of %s could not be read", objectLabel(obj)),
                            described),
             described$status, call)
  if (events) {
    if (is.null(described$events))
      argumentError("obj", sprintf("is %s, which describes no events (no default source interface)",
                                   objectLabel(obj)), call)
    return(memberTable(described$events$members, described$events$name, "", described$library,
                       described$events$guid))
  }
  memberTable(described$members, described$name, described$help, described$library, described$guid)
}

# The message of a reading of type information that failed with
# reading$status, naming the answer that could not be true when there was one.
readingFailure <- function(what, reading) {
  text <- sprintf("%s: %s", statusText(reading$status), what)
  if (is.null(reading$problem)) text else sprintf("%s: %s", text, reading$problem)
}

# Stops over an object that cannot be asked for its type information: not
# a server handle nor a reference, or one let go of.
checkReadable <- function(obj, call) {
  checkCallable(obj, call)
  problem <- withArgument(.Call(R_deadObjectProblem, obj), "obj", call)
  if (!is.null(problem)) argumentError("obj", problem, call, class = "QuillServer_error_released")
}

# Stops over an object that answered GetTypeInfoCount with 0.
noTypeInformation <- function(obj, call) {
  argumentError("obj", sprintf("is %s, which offers no type information (GetTypeInfoCount answered 0)",
                               objectLabel(obj)), call)
}

# The members a type describes, as comTypeInfo() shows them.
memberTable <- function(members, typeName, description, library, guid) {
  table <- data.frame(name = members$name, dispid = members$dispid,
                      kind = names(.invokeKinds)[match(members$kind, .invokeKinds)],
                      stringsAsFactors = FALSE)
  table$params <- lapply(members$params, function(p) p[nzchar(p)])
  table$optional <- vapply(members$optional, sum, 0L)
  table$vararg <- members$vararg
  table$result <- vapply(members$result, vartypeName, "")
  table$help <- members$help
  structure(table, typeName = typeName, description = description, library = library, guid = guid)
}
