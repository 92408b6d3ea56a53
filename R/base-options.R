#' The package's options
#'
#' The settings of the package are R options; each may be left unset, which
#' gives its default. R cannot check an option when it is set, so the
#' package checks every one it has when it is loaded (a warning of class
#' `"QuillServer_warning_option"` for each value it does not allow) and
#' again where a value is used: a conversion that meets a value it does not
#' allow stops with an error of class `"QuillServer_error_option"`, whose
#' fields `option` and `allowed` name the option and what it takes.
#'
#' | option | values | default | what it sets |
#' |---|---|---|---|
#' | `QuillServer.arrays` | `"lists"`, `"matrix"` | `"lists"` | the shape a client's array of two or more dimensions takes in R (see [conversions]; a [comObject()]'s `arrays =` overrides it) |
#' | `QuillServer.missing` | `"null"`, `"#N/A"` | `"null"` | what R's `NA` becomes for a client: Null (`VT_NULL`) or the spreadsheet's `#N/A` (see [conversions]) |
#' | `QuillServer.variantArrays` | `TRUE`, `FALSE` | `FALSE` | whether vectors travel as arrays of `VARIANT`s, which script hosts index (see [variantArrays()], which sets it) |
#' | `QuillServer.trace` | `TRUE`, `FALSE` | `QUILL_TRACE`, else `FALSE` | whether the diagnostic log takes step lines from the start (read at load; see [traceLog()]) |
#' | `QuillServer.logDir` | the path of a folder | `QUILL_LOG_DIR`, else the user's own folder | where the diagnostic log goes (see [logPath()]) |
#' | `QuillServer.clientTimeout` | a number of seconds more than 0, `Inf` | `60` | how long an R that COM started waits for its first client (see [comServe()]) |
#'
#' A log setting the package does not allow is left aside, as if unset,
#' after the warning at load: the log must keep working.
#'
#' @family values
#' @name QuillServerOptions
#' @examples
#' \dontshow{oldLogDir <- Sys.getenv("QUILL_LOG_DIR", NA); Sys.setenv(QUILL_LOG_DIR = tempdir())}
#' old <- options(QuillServer.missing = "#N/A")
#' variantInfo(rToVariant(NA))$typeName
#' options(QuillServer.missing = "zero")
#' tryCatch(rToVariant(NA), QuillServer_error_option = function(e) e$allowed)
#' options(old)
#' \dontshow{if (is.na(oldLogDir)) Sys.unsetenv("QUILL_LOG_DIR") else Sys.setenv(QUILL_LOG_DIR = oldLogDir)}
NULL

# Each option: the values it allows as messages say them, and whether a set
# value is one of them.
.packageOptions <- list(
  QuillServer.arrays = list(allowed = "\"lists\" or \"matrix\"",
                            allows = function(x) isOneString(x) && x %in% c("lists", "matrix")),
  QuillServer.missing = list(allowed = "\"null\" or \"#N/A\"",
                             allows = function(x) isOneString(x) && x %in% c("null", "#N/A")),
  QuillServer.variantArrays = list(allowed = "TRUE or FALSE", allows = function(x) isTRUE(x) || isFALSE(x)),
  QuillServer.trace = list(allowed = "TRUE or FALSE", allows = function(x) isTRUE(x) || isFALSE(x)),
  QuillServer.logDir = list(allowed = "the path of a folder, one string",
                            allows = function(x) isOneString(x) && nzchar(x)),
  QuillServer.clientTimeout = list(allowed = "a number of seconds more than 0 (Inf to wait for ever)",
                                   allows = function(x) is.numeric(x) && length(x) == 1 && !is.na(x) && x > 0))

isOneString <- function(x) is.character(x) && length(x) == 1 && !is.na(x)

# What the message says of an option whose value is not allowed.
optionProblem <- function(option) {
  sprintf("The option %s must be %s, not %s", option, .packageOptions[[option]]$allowed,
          paste(deparse(getOption(option), nlines = 1L), collapse = " "))
}

# The package's options that are set to a value they do not allow.
refusedOptions <- function() {
  set <- Filter(function(option) !is.null(getOption(option)), names(.packageOptions))
  Filter(function(option) !.packageOptions[[option]]$allows(getOption(option)), set)
}

# At load, a package option set to what it does not allow is a warning (an
# error would end the load and lose its class).
warnRefusedOptions <- function() {
  for (option in refusedOptions())
    rlang::warn(optionProblem(option), class = c("QuillServer_warning_option", "QuillServer_warning"),
                option = option, allowed = .packageOptions[[option]]$allowed)
}
