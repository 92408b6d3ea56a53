# Seeing exactly what a server object answers a client.

# The code of a status name, as the signed 32-bit integer COM passes.
hresult <- function(name) QuillServer:::hresultCode(name)

# The count a client would see next, without changing it.
countOf <- function(obj) {
  count <- comAddRef(obj)
  comRelease(obj)
  count - 1
}

# The "COMError" condition that code raises, or NULL.
comErrorOf <- function(code) {
  tryCatch({
    force(code)
    NULL
  }, COMError = function(e) e)
}

# One Invoke's status, EXCEPINFO fields (NULL without one) and argument
# error index; `result` an R-held VARIANT without resources, or NULL.
invokeStatus <- function(obj, id, kind, args = list(), named = NULL, result = NULL,
                         excep = TRUE) {
  if (!is.null(named)) named <- as.integer(named)
  .Call(QuillServer:::R_comInvokeStatus, obj, as.integer(id), as.integer(kind), args, named,
        result, excep)
}

# One GetIDsOfNames's status and identifier slots, filled with `initial`.
idsStatus <- function(obj, names, initial = rep(-99L, length(names))) {
  .Call(QuillServer:::R_comIDsStatus, obj, names, as.integer(initial))
}

# An invoke function that records what it receives and answers `answer`
# (a function of the call's four values).
recorder <- function(answer = function(id, flags, args, named) NULL) {
  calls <- list()
  list(
    invoke = function(id, flags, args, named) {
      calls[[length(calls) + 1]] <<- list(id = id, flags = flags, args = args, named = named)
      answer(id, flags, args, named)
    },
    calls = function() calls,
    last = function() calls[[length(calls)]]
  )
}

# Runs code with `name` defined in the global environment: a user's
# function, or one that shares a package function's name (and must change
# nothing).
withGlobal <- function(name, value, code) {
  assign(name, value, envir = globalenv())
  on.exit(rm(list = name, envir = globalenv()))
  force(code)
}

# Runs code with the package's own function `name` replaced in its
# namespace, where the library looks it up, so that a test can stand in for
# one.
withPackageFunction <- function(name, value, code) {
  ns <- asNamespace("QuillServer")
  old <- get(name, envir = ns, inherits = FALSE)
  unlockBinding(name, ns)
  assign(name, value, envir = ns)
  on.exit({
    assign(name, old, envir = ns)
    lockBinding(name, ns)
  })
  force(code)
}

# One Invoke made as a foreign native client makes it (no R caller in view of
# the server's R code), exactly as the arguments say; see R_testRawInvoke.
rawInvoke <- function(obj, id, kind, args = list(), named = integer(), cArgs = NA, cNamed = NA,
                      nulls = character()) {
  .Call(testRoutine("R_testRawInvoke"), obj, as.integer(id), as.integer(kind), args,
        as.integer(named), as.integer(c(cArgs, cNamed)), nulls)
}
