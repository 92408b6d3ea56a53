# Fails when a folder of src/ includes or calls into a folder above it, or
# when folders form a cycle, and prints each offending line.
#
#   Rscript tools/layers/check.R SRC [OBJECTS]
#
# SRC is the source tree; OBJECTS, where given, a tree of the same layout
# holding the built objects (R CMD INSTALL builds them beside the sources),
# whose symbols show the calls. Layers, lowest first; server/ and client/
# share a rank, so neither may use the other. registration.h (the .Call
# table macro, needing only R) may be included from anywhere; init.cpp, at
# the top, may use everything.
#
# The sanctioned calls upward go through R, so no include or symbol shows
# them: the package's R functions named in src/base/callbacks.cpp
# (R/contract.R holds exactly those), made through its callPackage() in the
# package's namespace, and checked by tests/testthat/test-callbacks.R.
layers <- c(platform = 1, log = 2, base = 3, refs = 4, convert = 5,
            server = 6, client = 6, create = 7, testsupport = 8)
anywhere <- "registration.h"
top <- "init.cpp"

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1) stop("usage: check.R SRC [OBJECTS]")
src <- normalizePath(args[[1]], mustWork = TRUE)
objects <- if (length(args) >= 2) normalizePath(args[[2]], mustWork = TRUE) else NULL

folderOf <- function(path) ifelse(grepl("/", path), sub("/.*", "", path), "")
rankOf <- function(folder) ifelse(folder %in% names(layers), layers[folder], NA_real_)

problems <- character()
edges <- character()
complain <- function(text) problems <<- c(problems, text)

# An edge from folder `from` to folder `to` breaks the rule when `to` is
# above `from`, or beside it at the same rank.
checkEdge <- function(from, to, where) {
  if (from == to || from == "" || to == "") return()
  edges <<- c(edges, paste(from, to))
  if (rankOf(to) >= rankOf(from)) complain(sprintf("%s  (%s/ uses %s/, which is not below it)", where, from, to))
}

files <- list.files(src, pattern = "\\.(cpp|h)$", recursive = TRUE)
for (file in files) {
  folder <- folderOf(file)
  if (folder != "" && is.na(rankOf(folder))) {
    complain(sprintf("%s: folder %s/ is not a layer", file, folder))
    next
  }
  lines <- readLines(file.path(src, file), warn = FALSE)
  at <- grep('^\\s*#\\s*include\\s*"', lines)
  for (i in at) {
    target <- sub('^\\s*#\\s*include\\s*"([^"]+)".*', "\\1", lines[[i]])
    where <- sprintf("%s:%d: %s", file, i, trimws(lines[[i]]))
    if (target == anywhere) next
    if (!grepl("/", target)) {
      complain(sprintf("%s  (an include names its layer: folder/file)", where))
      next
    }
    if (!file.exists(file.path(src, target))) {
      complain(sprintf("%s  (no such file under src/)", where))
      next
    }
    if (file == top) next
    checkEdge(folder, folderOf(target), where)
  }
}

if (!is.null(objects)) {
  symbols <- function(object, flags) {
    out <- system2("nm", c("-C", flags, shQuote(object)), stdout = TRUE)
    out <- out[grepl("^\\s*[0-9a-fA-F]*\\s+[A-Za-z]\\s", out)]
    list(type = sub("^\\s*[0-9a-fA-F]*\\s+([A-Za-z])\\s.*", "\\1", out),
         name = sub("^\\s*[0-9a-fA-F]*\\s+[A-Za-z]\\s+", "", out))
  }
  built <- list.files(objects, pattern = "\\.o$", recursive = TRUE)
  built <- built[folderOf(built) %in% names(layers)]
  owner <- character()
  for (object in built) {
    defined <- symbols(file.path(objects, object), "--defined-only")
    # Weak and unique symbols (inline functions, templates) are defined in
    # every object that uses them: they say nothing of who calls whom.
    strong <- defined$name[defined$type %in% c("T", "D", "B", "R")]
    owner[strong[!strong %in% names(owner)]] <- object
  }
  for (object in built) {
    used <- symbols(file.path(objects, object), "-u")$name
    used <- used[used %in% names(owner)]
    for (name in used)
      checkEdge(folderOf(object), folderOf(owner[[name]]),
                sprintf("%s calls %s (defined in %s)", object, name, owner[[name]]))
  }
}

# A cycle of folders, as a path, or NULL.
findCycle <- function(edges) {
  pairs <- unique(strsplit(edges, " "))
  nodes <- unique(unlist(pairs))
  next_ <- lapply(setNames(nm = nodes), function(n) unique(vapply(Filter(function(p) p[[1]] == n, pairs), `[[`, "", 2)))
  state <- setNames(integer(length(nodes)), nodes)
  path <- character()
  visit <- function(n) {
    state[[n]] <<- 1L
    path <<- c(path, n)
    for (m in next_[[n]]) {
      if (state[[m]] == 1L) return(c(path[match(m, path):length(path)], m))
      if (state[[m]] == 0L) {
        found <- visit(m)
        if (!is.null(found)) return(found)
      }
    }
    state[[n]] <<- 2L
    path <<- path[-length(path)]
    NULL
  }
  for (n in nodes) if (state[[n]] == 0L) {
    found <- visit(n)
    if (!is.null(found)) return(found)
  }
  NULL
}
cycle <- findCycle(edges)
if (!is.null(cycle)) complain(paste("folders form a cycle:", paste0(cycle, "/", collapse = " -> ")))

if (length(problems)) {
  writeLines(paste("layers:", unique(problems)), stderr())
  quit(status = 1)
}
cat(sprintf("layers: %d files%s, no folder uses one above it\n", length(files),
            if (is.null(objects)) "" else sprintf(" and %d objects", length(built))))
