#' References to a client's by-reference arguments
#'
#' A client that passes a variable by reference lets the server read it and
#' store a new value into it. Such an argument reaches an R method as a
#' `"VARIANTReference"` (a [comObject()] method that asks with
#' [byReference()] gets one for every kind of by-reference variable; other
#' servers get one for `VT_I4`, `VT_R8` and `VT_BOOL` variables).
#' `value(ref)` reads the client's variable as it is now, converted as an
#' argument is; `value(ref) <- x` stores `x`, converted as a method's result
#' is ([rToVariant()]), and the client finds it when the call returns:
#'
#' * a script host's variable (`VT_BYREF|VT_VARIANT`) takes the converted
#'   value whatever its type, and its old value is freed;
#' * a typed variable (`VT_BYREF` of `VT_I1` to `VT_UI8`, `VT_INT`,
#'   `VT_UINT`, `VT_R4`, `VT_R8`, `VT_BOOL`, `VT_BSTR`, `VT_CY`, `VT_DATE`,
#'   `VT_DECIMAL`, `VT_ERROR`, `VT_DISPATCH`, `VT_UNKNOWN`, or `VT_ARRAY|` one
#'   of them) takes the value coerced to its type by the platform's rules
#'   (`3.5` stored in an integer variable rounds to even, `"12"` becomes 12,
#'   `NULL` in an object variable is `Nothing`; an array variable takes an
#'   array of its element type, one value making an array of one element),
#'   and its old string, array or interface is freed. A value it cannot take
#'   (out of range, a string that is no number) is an error naming the
#'   argument, and the variable keeps its old value;
#' * a chain (a `VT_BYREF|VT_VARIANT` whose target is itself by reference)
#'   is read and written at its last target.
#'
#' A reference is valid only while the call that made it runs, since the
#' client's variable dies with the call: afterwards both accessors raise an
#' error.
#'
#' A method that asks for references with [byReference()] still receives a
#' plain value from a caller that passes one (`obj.Twice (x)` or
#' `obj.Twice 5` in VBScript, any call from JScript): `value(x)` of a plain
#' value is that value, and `value(x) <- y` stores `y` in the method's own
#' variable, a temporary the caller never sees, as the platform does for a
#' by-value argument to a by-reference parameter. So one method serves both.
#'
#' @family values
#' @slot ref external pointer to the client's `VARIANT`.
#' @slot type the `VARTYPE` of the argument without `VT_BYREF` (3 for a
#'   `VT_BYREF|VT_I4`, 12 for a script host's `VT_BYREF|VT_VARIANT`).
#' @slot name the argument's name, for messages (`""` when it has none).
#' @param ref a `"VARIANTReference"`.
#' @param value the value to store.
#' @return `value()`: the variable's value.
#' @name VARIANTReference-class
#' @aliases VARIANTReference value value<-
#'   value,VARIANTReference-method value<-,VARIANTReference-method
#'   value,ANY-method value<-,ANY-method show,VARIANTReference-method
#' @exportClass VARIANTReference
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' # A client's variable holding 7, passed by reference to a method
#' v <- variant(7L, "VT_BYREF|VT_I4")
#' variantToR(v, function(ref) {
#'   print(ref)
#'   value(ref) <- 42L
#' })
#' variantInfo(v)$target$value # what the client finds afterwards
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
setClass("VARIANTReference", representation(ref = "externalptr", type = "integer",
                                            name = "character"),
         prototype(name = ""))

#' @rdname VARIANTReference-class
#' @export
setGeneric("value", function(ref) standardGeneric("value"))

#' @rdname VARIANTReference-class
#' @export
setGeneric("value<-", function(ref, value) standardGeneric("value<-"))

setMethod("value", "VARIANTReference", function(ref) {
  .Call(R_getDynamicVariantValue, ref@ref)
})

setReplaceMethod("value", "VARIANTReference", function(ref, value) {
  what <- if (nzchar(ref@name)) sprintf("argument '%s'", ref@name) else "the by-reference argument"
  refused <- tryCatch(.Call(R_setDynamicVariantValue, ref@ref, value),
                      QuillServer_error_conversion = function(e) {
                        e$message <- sprintf("Can't store that value in %s: %s", what, conditionMessage(e))
                        stop(e)
                      })
  if (!is.null(refused)) {
    stop(sprintf("Can't store that value in %s, a %s variable: %s", what,
                 vartypeName(refused$type), scodeString(refused$status)), call. = FALSE)
  }
  ref
})

setMethod("show", "VARIANTReference", function(object) cat(format(object), "\n", sep = ""))

# A method that asked for a reference may be called with a plain value (a
# script host's `obj.Twice (x)` or `obj.Twice 5`, JScript, which has no
# references): the value is its own value, and a store goes to the method's
# own copy, a temporary the caller never sees, as the platform does for a
# by-value argument to a by-reference parameter.
setMethod("value", "ANY", function(ref) ref)

setReplaceMethod("value", "ANY", function(ref, value) value)
