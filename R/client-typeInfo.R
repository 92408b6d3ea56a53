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
#' @param obj a server handle or a `"COMIDispatch"` reference.
#' @return a data frame with the columns `name`, `dispid`, `kind`
#'   (`"method"`, `"get"`, `"put"`, `"putref"`), `params` (a list of the
#'   parameter names; a property put's new value has none), `optional` (how
#'   many parameters are optional), `vararg` (whether the last takes any
#'   further arguments), `result` (the result's `VARTYPE` name) and `help`
#'   (the documentation string). Its attributes `typeName`, `description`,
#'   `library` and `guid` describe the type itself.
#' @seealso [comObject()] for what a server describes.
#' @export
#' @examples
#' \dontshow{Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' calc <- comObject(methods = list(add = function(a, b = 1) a + b),
#'                   properties = list(precision = 2),
#'                   name = "QuillDemo.Calculator",
#'                   help = list(add = "Adds two numbers"))
#' info <- comTypeInfo(calc)
#' info[, c("name", "dispid", "kind", "optional", "help")]
#' attr(info, "typeName")
#' comRelease(calc)
comTypeInfo <- function(obj) {
  call <- sys.call()
  checkCallable(obj, call)
  problem <- withArgument(.Call(R_deadObjectProblem, obj), "obj", call)
  if (!is.null(problem)) argumentError("obj", problem, call, class = "QuillServer_error_released")
  described <- withArgument(.Call(R_comTypeInfoTable, obj), "obj", call)
  if (described$status == 1)
    argumentError("obj", sprintf("is %s, which offers no type information (GetTypeInfoCount answered 0)",
                                 objectLabel(obj)), call)
  if (described$status < 0)
    abortCOM(sprintf("%s: the type information of %s could not be read",
                     statusText(described$status), objectLabel(obj)),
             described$status, call)
  members <- described$members
  table <- data.frame(name = members$name, dispid = members$dispid,
                      kind = names(.invokeKinds)[match(members$kind, .invokeKinds)],
                      stringsAsFactors = FALSE)
  table$params <- lapply(members$params, function(p) p[nzchar(p)])
  table$optional <- vapply(members$optional, sum, 0L)
  table$vararg <- members$vararg
  table$result <- vapply(members$result, vartypeName, "")
  table$help <- members$help
  structure(table, typeName = described$name, description = described$help,
            library = described$library, guid = described$guid)
}
