#' @rdname collection
#' @export
comItems <- function(obj) {
  answer <- comInvoke(obj, DISPID_NEWENUM, c("method", "get"), raw = TRUE)$value
  .Call(R_comEnumItems, answer)
}
