#' References to a client's by-reference arguments
#'
#' A client that passes an integer (`VT_I4`), double (`VT_R8`) or boolean
#' (`VT_BOOL`) argument by reference lets the server read its variable and
#' store a new value into it. Such an argument reaches the R method as a
#' `"VARIANTReference"`: `value(ref)` reads the client's variable as it is
#' now, `value(ref) <- x` stores `x` (coerced as `as.integer()`,
#' `as.double()` or `as.logical()` would; a value that cannot be converted is
#' refused), and the client finds the stored value when the call returns.
#'
#' A reference is valid only while the call that made it runs, since the
#' client's variable dies with the call: afterwards both accessors raise an
#' error. The library makes references with `createDynamicVariantReference()`.
#'
#' @slot ref external pointer to the client's `VARIANT`.
#' @slot type the `VARTYPE` of the variable (3, 5 or 11).
#' @param ptr the external pointer.
#' @param type the variable's `VARTYPE`.
#' @param ref a `"VARIANTReference"`.
#' @param value the value to store.
#' @return `createDynamicVariantReference()`: a `"VARIANTReference"`;
#'   `value()`: the variable's value.
#' @name VARIANTReference-class
#' @aliases VARIANTReference createDynamicVariantReference value value<-
#'   value,VARIANTReference-method value<-,VARIANTReference-method
#'   show,VARIANTReference-method
#' @exportClass VARIANTReference
#' @examples
#' \dontshow{Sys.setenv(QUILL_DRIVE_C = tempdir())}
#' # A client's variable holding 7, passed by reference to a method
#' v <- variant(7L, "VT_BYREF|VT_I4")
#' variantToR(v, function(ref) {
#'   print(ref)
#'   value(ref) <- 42L
#' })
#' variantInfo(v)$target$value # what the client finds afterwards
setClass("VARIANTReference", representation(ref = "externalptr", type = "integer"))

#' @rdname VARIANTReference-class
#' @export
createDynamicVariantReference <- function(ptr, type) {
  new("VARIANTReference", ref = ptr, type = as.integer(type))
}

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
  .Call(R_setDynamicVariantValue, ref@ref, value)
  ref
})

setMethod("show", "VARIANTReference", function(object) cat(format(object), "\n", sep = ""))
