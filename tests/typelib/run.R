# The type library check: for each server below, the library
# registerServer(..., typeLibrary = TRUE) writes is written twice, under
# wine by the package's builder through wine's own CreateTypeLib2, and here
# by registerServer() itself through our layer's writer; wine's
# LoadTypeLibEx loads each (tlbcheck.exe), and everything the loaded
# library says is compared with what the R definition describes
# (comTypeInfo(), and comConstants() for the enumerations).
#
# Rscript run.R TLBCHECK_EXE WORK_DIR
library(QuillServer)
args <- commandArgs(trailingOnly = TRUE)
checker <- normalizePath(args[[1]])
work <- args[[2]]
dir.create(work, showWarnings = FALSE, recursive = TRUE)

cases <- list(
  calculator = list(progid = "QuillDemo.Calculator", server = function() comObject(
    methods = list(add = function(a, b = 1) a + b, total = function(first, ...) first, reset = function() NULL),
    properties = list(precision = 2, count = 0), readOnly = "count", default = "add",
    enumerate = function() 1:3, name = "QuillDemo.Calculator",
    help = list(add = "Adds two numbers", precision = "Digits shown"), description = "A calculator",
    types = list(add = c(a = "VT_R8", result = "VT_R8")))),
  environment = list(progid = "Budget.Tools", server = function() environmentServer(
    list(sub = function(a, b) a - b, paste = function(x, ...) x), name = "Budget.Tools")),
  declared = list(progid = "Budget.Declared", server = function() definitionServer(
    function(id, flags, args, named) NULL, function(names) 7L, name = "Budget.Declared",
    members = list(list(name = "Go", id = 7, params = c("x", "y"), optional = c(FALSE, TRUE), help = "Goes"),
                   list(name = "Size", id = 8, kind = "get")))),
  collection = list(progid = "Orchard.Fruit", server = function() collection(list(3, 5), name = "Orchard.Fruit")),
  events = list(progid = "QuillDemo.Notifier", server = function() comObject(
    methods = list(set = function(value) value), name = "QuillDemo.Notifier",
    events = list(Changed = c("value", "label"), Done = character()))),
  # Small values fit a constant's record; the rest are entries of the
  # file's custom data.
  enumerations = list(progid = "QuillDemo.Palette", server = function() comObject(
    methods = list(paint = function(colour) colour), name = "QuillDemo.Palette",
    constants = list(Colour = c(Red = 1L, Green = 2L, Large = 0x7000000L, Below = -5L),
                     Finish = c(Matt = 0L, Gloss = -2147483647L)))))

# Wine's loaded dispatch interface lists IDispatch's own seven functions
# first, at identifiers of 0x60000000 and above.
inherited <- function(line) grepl(" id=16106", line, fixed = TRUE)

doc <- function(text) if (nzchar(text)) text else "<null>"

# A dispatch interface as tlbcheck prints it: the type, IDispatch as its
# base, its members.
interfaceLines <- function(name, guid, help, m) {
  kinds <- c("method", "get", "put", "putref")[match(m$kind, c(1L, 2L, 4L, 8L))]
  members <- vapply(seq_along(m$name), function(i) {
    named <- m$params[[i]][nzchar(m$params[[i]])]
    sprintf("  member %s id=%d kind=%s cParams=%d cParamsOpt=%d params=%s optional=%s result=%d doc=%s",
            m$name[[i]], m$dispid[[i]], kinds[[i]], length(m$params[[i]]),
            if (m$vararg[[i]]) -1L else sum(m$optional[[i]]), paste(named, collapse = ","),
            paste(as.integer(m$optional[[i]]), collapse = ""), m$result[[i]], doc(m$help[[i]]))
  }, "")
  c(sprintf("type %s kind=dispatch guid=%s functions=%d implemented=1 doc=%s", name, guid,
            length(members) + 7L, doc(help)),
    "  implements IDispatch flags=0",
    members)
}

# An enumeration as tlbcheck prints it: each constant a VT_I4 (3) VAR_CONST,
# numbered from 0x40000000.
enumerationLines <- function(name, values) {
  c(sprintf("type %s kind=enum guid={00000000-0000-0000-0000-000000000000} functions=0 implemented=0 doc=<null>",
            name),
    sprintf("  constant %s id=%d const=1 type=3 value=%d", names(values), 0x40000000L + seq_along(values) - 1L,
            values))
}

# The library as the loader must read it: the interface, the events'
# interface when there are events (the class's default source, flags 3),
# the class, then the enumerations.
expectedLines <- function(server, progid, clsid, libid) {
  described <- .Call(QuillServer:::R_comTypeInfoTable, server)
  events <- described$events
  constants <- comConstants(server)
  parts <- strsplit(progid, ".", fixed = TRUE)[[1]]
  c(sprintf("library %s guid=%s version=1.0 types=%d", paste(parts[-length(parts)], collapse = "_"), libid,
            (if (is.null(events)) 2L else 3L) + length(constants)),
    interfaceLines(described$name, described$guid, described$help, described$members),
    if (!is.null(events)) interfaceLines(events$name, events$guid, "", events$members),
    sprintf("type %sClass kind=coclass guid=%s functions=0 implemented=%d doc=<null>", described$name, clsid,
            if (is.null(events)) 1L else 2L),
    sprintf("  implements %s flags=1", described$name),
    if (!is.null(events)) sprintf("  implements %s flags=3", events$name),
    unlist(Map(enumerationLines, names(constants), constants), use.names = FALSE))
}

# What tlbcheck.exe prints of a library: the one it writes from a
# description file, or with "--read" the one at path.
loaded <- function(first, path) {
  winePath <- function(p) paste0("Z:", gsub("/", "\\\\", p))
  if (first != "--read") first <- winePath(normalizePath(first))
  got <- system2("wine", c(shQuote(checker), shQuote(first), shQuote(winePath(path))), stdout = TRUE, stderr = FALSE)
  got <- sub("\r$", "", got)  # the console of a Windows program ends lines with CR LF
  got[!inherited(got)]
}

failed <- 0L
checked <- 0L
compare <- function(label, got, expected) {
  checked <<- checked + 1L
  if (identical(got, expected)) {
    cat("ok      typelib ", label, "\n", sep = "")
  } else {
    failed <<- failed + 1L
    cat("FAILED  typelib ", label, "\n    expected:\n", sep = "")
    cat(paste0("      | ", expected), sep = "\n")
    cat("    got:\n")
    cat(paste0("      | ", got), sep = "\n")
  }
}

Sys.setenv(QUILL_DATA_DIR = file.path(normalizePath(work), "registered"))
for (name in names(cases)) {
  case <- cases[[name]]
  server <- case$server()
  clsid <- QuillServer:::nameBasedClsid(case$progid)
  libid <- QuillServer:::nameBasedLibid(case$progid)
  parts <- strsplit(case$progid, ".", fixed = TRUE)[[1]]
  bytes <- .Call(QuillServer:::R_testTypeLibraryDescription, server, clsid, libid,
                 paste(parts[-length(parts)], collapse = "_"))
  descriptionFile <- file.path(work, paste0(name, ".description"))
  writeBin(bytes, descriptionFile)
  expected <- expectedLines(server, case$progid, clsid, libid)
  comRelease(server)
  compare(paste(name, "(wine's writer)"),
          loaded(descriptionFile, file.path(normalizePath(work), paste0(name, ".tlb"))), expected)

  registration <- registerServer(case$progid, case$server, typeLibrary = TRUE)
  got <- loaded("--read", registration$typeLibrary$path)
  unregisterServer(case$progid)
  compare(paste(name, "(our layer's writer)"), got, expected)
}
cat(sprintf("typelib: %d passed, %d failed\n", checked - failed, failed))
quit(status = if (failed > 0) 1 else 0)
