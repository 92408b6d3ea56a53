# The library as a plain R CMD INSTALL builds it: no routine of the test
# support is registered, and nothing in it opens a socket.
library(QuillServer)
routines <- names(getDLLRegisteredRoutines("QuillServer")$.Call)
testOnly <- grep("^R_(test|host|bench)|^R_lookupRClassId$", routines, value = TRUE)
if (length(testOnly)) stop("the shipped library registers test routines: ", paste(testOnly, collapse = ", "))
so <- getLoadedDLLs()[["QuillServer"]][["path"]]
imports <- system2("nm", c("-D", "--undefined-only", shQuote(so)), stdout = TRUE)
sockets <- grep("\\b(socket|bind|listen|accept|connect)(@|$)", imports, value = TRUE)
if (length(sockets)) stop("the shipped library uses sockets: ", paste(trimws(sockets), collapse = ", "))
cat(sprintf("shipped library: %d routines, none of the test support, no socket\n", length(routines)))
