#' @rdname collection
#' @export
comItems <- function(obj) {
  answer <- .Call(R_comInvokeVerb, obj, DISPID_NEWENUM, 3L, list(), NULL, TRUE, NULL, "obj")
  .Call(R_comEnumItems, answer$value)
}
