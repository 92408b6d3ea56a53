# The messages users read: errors of the exported functions name the
# function (as the condition's call) and the argument, and a failed client
# call says which member of which object failed, with the status in hex.

# Runs a native step of an exported function; its errors about the user's
# value are raised again from `call`, the user's call, naming the argument.
withArgument <- function(expr, arg, call) {
  tryCatch(expr, error = function(e) {
    if (inherits(e, "COMError")) stop(e)
    argumentError(arg, paste0("is not usable: ", conditionMessage(e)), call)
  })
}

# A live server handle, or one in an object's "ref" slot.
checkServer <- function(obj, call = sys.call(-1L)) {
  handle <- if (isS4(obj) && methods::.hasSlot(obj, "ref")) obj@ref else obj
  if (typeof(handle) != "externalptr" || !isServerHandle(handle))
    argumentError("obj", "must be a server handle", call)
  if (serverInfo(handle)$released)
    argumentError("obj", "is a server that has been released", call)
}

isServerHandle <- function(x) !is.null(serverInfo(x))

# A status code given as a name from comErrorCodes() or as a number: the
# number, or an error naming the argument.
statusCode <- function(code, arg = "code", call = sys.call(-1L)) {
  if (is.character(code) && length(code) == 1 && !is.na(code)) {
    codes <- comErrorCodes()
    if (!code %in% names(codes))
      argumentError(arg, sprintf("\"%s\" is not a status name of comErrorCodes()", code), call)
    return(as.integer(codes[[code]]))
  }
  wholeNumber <- is.numeric(code) && length(code) == 1 &&
    (is.na(code) && is.integer(code) ||
       !is.na(code) && code == round(code) && code >= -2147483648 && code <= 4294967295)
  if (!wholeNumber)
    argumentError(arg, "must be a status name such as \"E_FAIL\" or one 32-bit status number",
                  call)
  code
}

callFailureMessage <- function(e, obj, member) {
  code <- e$code
  status <- if (is.null(code)) "COM failure" else statusText(code)
  target <- objectLabel(obj)
  memberText <- if (is.character(member)) sprintf("\"%s\"", member) else
    sprintf("with dispatch identifier %s", format(member))
  if (identical(e$name, "DISP_E_UNKNOWNNAME"))
    return(sprintf("%s: no member %s of %s", status, memberText, target))
  text <- sprintf("%s: member %s of %s", status, memberText, target)
  # A failure without a description has only its status's own text.
  if (identical(e$detail, e$name) || !nzchar(e$detail)) text else paste0(text, ": ", e$detail)
}

# How messages name the object of a call.
objectLabel <- function(obj) {
  if (inherits(obj, "COMServer")) return(paste("server", serverLabel(serverInfo(obj))))
  if (isS4(obj)) return(format(obj))
  "the object"
}
