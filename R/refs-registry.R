# The keys (an object's pointer as text) of the COM objects the library has
# recorded in the package's registry through .comRegistry().
registeredReferences <- function() .quillState$registry
