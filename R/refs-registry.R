# The keys (an object's pointer as text) of the COM objects the library has
# recorded in the package's registry through .comRegistry().
registeredReferences <- function() .quillState$registry

# The package's state: the registry of COM objects, keyed by the pointer's
# text, and the class definitions registered by CLSID.
.quillState <- new.env(parent = emptyenv())

.quillState$registry <- character()

.quillState$classes <- list()
