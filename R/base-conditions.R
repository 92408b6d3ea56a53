# The package's conditions. Every error it raises inherits
# "QuillServer_error", with a class of its kind before it:
# "QuillServer_error_argument" for a value an exported function cannot take
# (and "QuillServer_error_released" for an object that was let go of,
# "QuillServer_error_limit" for a definition past what type information
# can describe),
# "QuillServer_error_registration" for a registration that is not there or
# already is, and "COMError" for a failed COM call, preceded by the
# failure's status name ("DISP_E_UNKNOWNNAME"). The errors of exported
# functions are raised through rlang (cli for the package's own texts), so
# they print in one style, from the user's call; a method's R error is the
# parent of the call's condition. The library's notices arrive as
# "QuillServer_message" messages.

# The classes of a COM failure whose status has the symbolic name `name`.
comErrorClasses <- function(name) {
  c(if (!is.na(name) && !startsWith(name, "error ")) name, "COMError", "QuillServer_error")
}

# The condition of COMStop(): plain, so that a server answering clients with
# it pays for no formatting.
comErrorCondition <- function(msg, code, call = NULL) {
  name <- comErrorName(code)
  structure(class = c(comErrorClasses(name), "error", "condition"),
            list(message = msg, call = call, code = code, name = name))
}

# Raises a COM failure for the user: from `call`, with the fields in `...`
# and any classes more particular than the status's.
# The message is taken as it is (a server's description may hold braces).
abortCOM <- function(message, code, call, ..., parent = NULL, class = NULL) {
  name <- comErrorName(code)
  rlang::abort(message, class = c(class, comErrorClasses(name)), call = call, parent = parent,
               code = code, name = name, ...)
}

# Raises a COMError condition made elsewhere (COMStop's, the library's) again
# for the user, keeping its fields and its own classes.
abortCOMCondition <- function(e) {
  fields <- unclass(e)[setdiff(names(e), c("message", "call", "parent", "trace", "code", "name"))]
  own <- setdiff(class(e), c(comErrorClasses(e$name), "rlang_error", "error", "condition"))
  do.call(abortCOM, c(list(e$message, e$code, e$call), fields, list(parent = e$parent, class = own)),
          quote = TRUE)
}

# Stops an exported function over the state of what it was asked to change.
stateError <- function(problem, class, call = sys.call(-1L), parent = NULL) {
  rlang::abort(problem, call = call, class = c(class, "QuillServer_error"), parent = parent)
}

# The symbolic name of a status code (an integer NA stands for 0x80000000):
# from the library's table, "error N" for a Visual Basic error number
# carried as a FACILITY_CONTROL code (0x800A01C9 is "error 457"), else NA.
comErrorName <- function(code) {
  if (length(code) != 1 || !is.numeric(code)) return(NA_character_)
  value <- if (is.na(code) && is.integer(code)) -2147483648 else as.numeric(code)
  if (is.na(value)) return(NA_character_)
  if (value > 2147483647) value <- value - 4294967296
  codes <- comErrorCodes()
  name <- names(codes)[match(value, codes)]
  number <- value + 4294967296 - 0x800A0000
  if (is.na(name) && number >= 0 && number <= 0xFFFF) name <- sprintf("error %d", number)
  name
}

#' @rdname COMStop
#' @param e a `"COMError"` condition.
#' @export
conditionCode <- function(e) e$code
