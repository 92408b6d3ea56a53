# Type library files for clients that bind early: registerServer(...,
# typeLibrary = TRUE) writes one for the class and registers it for the
# current user; unregistering the class removes both.

# Where the package keeps its type libraries: $QUILL_DATA_DIR when set,
# else the user's local application data (Windows) or R's per-user data
# folder for the package.
typeLibraryFolder <- function() {
  base <- Sys.getenv("QUILL_DATA_DIR")
  if (!nzchar(base)) base <- if (.Platform$OS.type == "windows")
    file.path(Sys.getenv("LOCALAPPDATA"), "QuillServer") else tools::R_user_dir("QuillServer", "data")
  file.path(base, "TypeLib")
}

# The stable library identifier of a ProgID.
nameBasedLibid <- function(progid) nameBasedUuid(typeLibraryNamespace, tolower(progid))

typeLibraryKeys <- function(libid, clsid) {
  paste0("HKEY_CURRENT_USER\\Software\\Classes\\", c(paste0("TypeLib\\", libid), paste0("CLSID\\", clsid, "\\TypeLib")))
}

# Writes and registers the type library of a class: the members are those
# a prototype, made once by the factory, describes; the prototype is then
# released. list(libid, path, keys), or an error that leaves nothing behind.
registerTypeLibrary <- function(progid, clsid, factory, description, call = sys.call(-1L)) {
  libid <- nameBasedLibid(progid)
  folder <- typeLibraryFolder()
  refusal <- .Call(R_makeTypeLibraryFolder, folder)
  if (nzchar(refusal))
    stateError(sprintf("Cannot write the type library of %s: its folder %s is refused: %s", progid, folder, refusal),
               "QuillServer_error_registration", call)
  # The name in the folder itself, never a link's target: the library is
  # written there (replacing a link), and registered and removed there.
  folder <- normalizePath(folder, winslash = "\\")
  path <- paste0(folder, if (.Platform$OS.type == "windows") "\\" else "/", progid, ".tlb")
  prototype <- tryCatch(factory(), error = function(e)
    stateError(sprintf("Cannot write the type library of %s: the factory failed making a prototype",
                       progid), "QuillServer_error_registration", call, parent = e))
  on.exit(if (inherits(prototype, "COMServer") || is(prototype, "COMUnknown")) try(comRelease(prototype), silent = TRUE))
  parts <- strsplit(progid, ".", fixed = TRUE)[[1]]
  libraryName <- if (length(parts) > 1) paste(parts[-length(parts)], collapse = "_") else progid
  written <- .Call(R_writeTypeLibrary, prototype, path, clsid, libid, libraryName)
  if (written$status < 0) {
    abortCOM(sprintf("Cannot write the type library of %s: %s failed with %s", progid,
                     written$step, statusText(written$status)), written$status, call)
  }
  status <- .Call(R_writeTypeLibraryKeys, libid, clsid, path, folder, description)
  if (status != 0) {
    removeTypeLibrary(list(libid = libid, path = path))
    stateError(sprintf("Cannot write the registry keys of the type library of %s (error %d)", progid, status),
               "QuillServer_error_registration", call)
  }
  list(libid = libid, path = path, keys = typeLibraryKeys(libid, clsid))
}

# Deletes a registered type library's keys and its file.
removeTypeLibrary <- function(typeLibrary) {
  .Call(R_deleteTypeLibraryKeys, typeLibrary$libid)
  unlink(typeLibrary$path)
  invisible(NULL)
}
