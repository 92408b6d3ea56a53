#' A collection object, and the items of any collection
#'
#' `collection(items)` makes what a macro takes for a collection: the
#' read-only property `Count`, the default method `Item(i)` (from 1, as a
#' VBA collection counts; by name too when the items are named) and
#' enumeration, so that `For Each x In coll` walks the items in order. An
#' index out of range is error 9, "Subscript out of range", as in VBA.
#' Items are converted as results are: numbers, strings, arrays, and server
#' handles or other values that become objects.
#'
#' `comItems(obj)` is the client's side of any enumerable object: it asks
#' for `DISPID_NEWENUM`, walks the `IEnumVARIANT` it gets with `Next` and
#' gives the items as a list, converted as results of a call are; every
#' interface and `VARIANT` it got is given back.
#'
#' @family serving
#' @param items a list or a vector.
#' @param name `NULL`, or the source of the object's errors (see
#'   [definitionServer()]).
#' @param obj a server handle or a `"COMIDispatch"` reference whose
#'   `DISPID_NEWENUM` answers an enumerator.
#' @return `collection()`: the server's handle (see [comObject()]).
#'   `comItems()`: a list.
#' @seealso the `enumerate` argument of [comObject()] for any other object
#'   a client enumerates.
#' @export
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' fruit <- collection(list(apple = 3, pear = 5), name = "Orchard.Fruit")
#' comGet(fruit, "Count")
#' comCall(fruit, "Item", 2)
#' comInvoke(fruit, 0L, "get", list("apple")) # the default member, by name
#' comItems(fruit)
#' comRelease(fruit)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
collection <- function(items = list(), name = NULL) {
  checkServerName(name)
  if (!is.vector(items) && !is.list(items))
    argumentError("items", "must be a list or a vector")
  items <- as.list(items)
  count <- length(items)
  keys <- tolower(names(items))
  item <- function(i) {
    at <- if (is.character(i)) match(tolower(i), keys) else i
    # Only a whole position: items[[1.5]] would quietly be the first.
    if (length(at) != 1 || !is.numeric(at) || is.na(at) || at != round(at) || at < 1 ||
        at > count)
      COMStop(paste("Subscript out of range:", format(i)), 9L)
    items[[at]]
  }
  comObject(methods = list(Item = item), properties = list(Count = count),
            readOnly = "Count", default = "Item", enumerate = function() items, name = name)
}

DISPID_NEWENUM <- -4L
