# What the package does when it is loaded and unloaded: its options are
# checked, and the log is given its after-command step.
.onLoad <- function(libname, pkgname) {
  warnRefusedOptions()
  addTaskCallback(logAfterCommand, name = "QuillServer log")
}

.onUnload <- function(libpath) {
  removeTaskCallback("QuillServer log")
}
