# Warnings of R code that answers a foreign client: no R caller of the
# client's would see them, so they go to the diagnostic log, muffled. As
# for any R code, options(warn = 2) makes them errors (which fail the call)
# and a negative warn drops them.
logServerWarning <- function(w) {
  level <- getOption("warn", 0)
  if (level >= 2) return(invisible())
  if (level >= 0) {
    call <- conditionCall(w)
    # A call of a function value (a method) deparses to its whole source.
    where <- if (is.call(call) && is.name(call[[1]])) deparse(call, nlines = 1L)
    .Call(R_logServerWarning, conditionMessage(w), where)
  }
  invokeRestart("muffleWarning")
}
