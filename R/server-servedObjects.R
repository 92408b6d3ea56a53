# Objects served as they are (comObject(from = x)): an R6 object or a
# Reference Class object gives its methods and fields, and stays the object
# R code holds, so a client's put changes it.

# The members of `x` as comObject() takes them: methods, fields (as names
# with placeholder values, since the values stay in the object), the
# fields clients may not put, the store that reaches the object's fields,
# and the type's name.
servedMembers <- function(x, call) {
  members <- if (inherits(x, "R6")) r6Members(x) else
    if (methods::is(x, "envRefClass")) referenceClassMembers(x) else
      argumentError("from", "must be an R6 object or a Reference Class object", call)
  fields <- members$fields
  members$properties <- stats::setNames(vector("list", length(fields)), fields)
  members$store <- forwardingStore(x, fields)
  members$name <- class(x)[[1]]
  members
}

# Public members only: the private ones live in another environment, which
# ls() of the object does not reach. initialize() and clone() are R6's own.
r6Members <- function(x) {
  names <- setdiff(ls(x, sorted = TRUE), c("initialize", "clone"))
  active <- vapply(names, bindingIsActive, NA, env = x)
  isMethod <- !active
  isMethod[!active] <- vapply(names[!active], function(n) is.function(get(n, envir = x)), NA)
  # An active binding that takes no value cannot be put.
  takesNoValue <- vapply(names[active], function(n) length(formals(activeBindingFunction(n, x))) == 0L, NA)
  list(methods = mget(names[isMethod], envir = x),
       fields = names[!isMethod],
       readOnly = names[active][takesNoValue])
}

# The class's own methods (not those every Reference Class object has) and
# its fields; locked fields cannot be put.
referenceClassMembers <- function(x) {
  generator <- x$getRefClass()
  standard <- methods::getRefClass("envRefClass")$methods()
  names <- setdiff(generator$methods(), standard)
  list(methods = stats::setNames(lapply(names, function(n) do.call("$", list(x, n))), names),
       fields = names(generator$fields()),
       readOnly = as.character(generator$lock()))
}

# Gets and puts of the store go to the object itself, through its own `$`
# and `$<-`, so that a Reference Class field keeps its declared class.
forwardingStore <- function(x, fields) {
  store <- new.env(parent = emptyenv())
  for (field in fields) {
    makeActiveBinding(field, local({
      key <- field
      function(v) if (missing(v)) do.call("$", list(x, key)) else do.call("$<-", list(x, key, v))
    }), store)
  }
  store
}
