# Runs every script-host case: tests/hosts/cases/NAME.vbs or NAME.js, the
# server NAME.R defines (as `server`), the output it must print
# (NAME.vbs.out) and, where given, the exact call shapes the engine must make
# (NAME.vbs.shapes). Lines the library writes to standard error meanwhile
# count as output ("stderr: ..."). One host process under wine runs all cases; a case that
# hangs or kills it fails, and the next case gets a new host.
#
# Rscript run.R HOST_EXE CASES_DIR PENDING_FILE SHAPES_REPORT [FILTER]
library(QuillServer)

# The R side of the harness, in an environment that sees the package's
# internals (the test-support routines among them).
harness <- new.env(parent = asNamespace("QuillServer"))
scriptDir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[[1]]))
for (file in list.files(file.path(scriptDir, "..", "harness"), pattern = "\\.R$", full.names = TRUE))
  sys.source(file, envir = harness)

args <- commandArgs(trailingOnly = TRUE)
hostExe <- normalizePath(args[[1]])
casesDir <- args[[2]]
pendingFile <- args[[3]]
shapesReport <- args[[4]]
filter <- if (length(args) >= 5) args[[5]] else ""

caseTimeout <- 30
startTimeout <- 120
languages <- c(vbs = "VBScript", js = "JScript")

# Harmless lines wine writes on a 64-bit-only installation.
wineNoise <- c("wine32 is missing", "multiarch needs to be enabled",
               "dpkg --add-architecture i386", "apt-get install wine32")

readLinesUtf8 <- function(path) {
  if (!file.exists(path)) return(NULL)
  readLines(path, warn = FALSE, encoding = "UTF-8")
}

readPending <- function(path) {
  lines <- trimws(sub("#.*", "", readLinesUtf8(path)))
  lines <- lines[nzchar(lines)]
  stats::setNames(sub("^\\S+\\s*", "", lines), sub("\\s.*", "", lines))
}

hostLog <- file.path(dirname(shapesReport), "host.err")
pidFile <- file.path(dirname(shapesReport), "host.pid")

startHost <- function() {
  harness$hostSessionStart(function(port) {
    command <- sprintf("echo $$ > %s; exec wine %s %d >/dev/null 2>>%s", shQuote(pidFile),
                       shQuote(hostExe), port, shQuote(hostLog))
    system2("sh", c("-c", shQuote(command)), wait = FALSE)
  }, timeout = startTimeout)
}

stopHost <- function(session, graceful) {
  if (graceful) try(harness$hostSessionEnd(session), silent = TRUE)
  pid <- suppressWarnings(as.integer(readLines(pidFile, warn = FALSE)))
  if (length(pid) == 1 && !is.na(pid)) tools::pskill(pid)
  unlink(pidFile)
}

hostErrors <- function() {
  lines <- readLinesUtf8(hostLog)
  noisy <- Reduce(`|`, lapply(wineNoise, grepl, x = lines, fixed = TRUE), logical(length(lines)))
  lines[!noisy]
}

showDifference <- function(label, expected, got) {
  cat("    ", label, " expected:\n", sep = "")
  cat(paste0("      | ", expected), sep = "\n")
  cat("    ", label, " got:\n", sep = "")
  cat(paste0("      | ", got), sep = "\n")
}

cases <- sort(list.files(casesDir, pattern = "\\.(vbs|js)$"))
if (nzchar(filter)) cases <- cases[grepl(filter, cases)]
pending <- readPending(pendingFile)
variantArrays(TRUE)

runCases <- function() {
  passed <- 0L; failed <- 0L; waiting <- 0L
  allShapes <- character()
  session <- NULL
  # The host is stopped however the run ends.
  on.exit(if (!is.null(session)) stopHost(session, TRUE))

  for (case in cases) {
    extension <- tools::file_ext(case)
    base <- sub("\\.(vbs|js)$", "", case)
    problems <- character()
    got <- character()
    shapes <- character()
    serverEnv <- new.env(parent = globalenv())
    # Classes the case registers with registerServer() are registered in the
    # host for the case, and undone after it.
    registrationsBefore <- harness$hostRegistrationState()
    defined <- tryCatch({
      sys.source(file.path(casesDir, paste0(base, ".R")), envir = serverEnv)
      !is.null(serverEnv$server)
    }, error = function(e) {
      problems <<- c(problems, paste("server definition failed:", conditionMessage(e)))
      FALSE
    })
    if (defined) {
      if (is.null(session)) session <- tryCatch(startHost(), error = function(e) {
        problems <<- c(problems, conditionMessage(e), hostErrors())
        NULL
      })
    }
    caseClasses <- harness$hostCaseClasses(registrationsBefore)
    if (defined && !is.null(session))
      problems <- c(problems, harness$hostRegisterClasses(session, caseClasses))
    if (defined && !is.null(session)) {
      script <- paste(readLinesUtf8(file.path(casesDir, case)), collapse = "\n")
      # What the library writes to standard error is part of the output.
      errors <- capture.output(
        result <- harness$hostRunCase(session, languages[[extension]], serverEnv$server,
                                            script, timeout = caseTimeout),
        type = "message")
      isShape <- startsWith(result$lines, "shape: ")
      got <- c(result$lines[!isShape], if (length(errors)) paste("stderr:", errors))
      shapes <- result$lines[isShape]
      allShapes <- c(allShapes, paste0(case, ": ", sub("^shape: ", "", shapes)))
      if (result$status != "done") {
        problems <- c(problems, paste0("the host stopped answering (", result$status, ")"),
                      hostErrors())
        stopHost(session, FALSE)
        session <- NULL
      } else if (!identical(result$live, 0L)) {
        problems <- c(problems, paste(result$live, "objects still held by the host"))
      }
      if (identical(result$status, "done") && !identical(result$connections, 0L))
        problems <- c(problems, paste(result$connections, "event connections still standing"))
    }
    problems <- c(problems, harness$hostRevokeClasses(session, caseClasses,
                                                            registrationsBefore))
    expected <- readLinesUtf8(file.path(casesDir, paste0(case, ".out")))
    if (is.null(expected)) problems <- c(problems, paste0("no expected output ", case, ".out"))
    outputDiffers <- !identical(as.character(expected), got)
    expectedShapes <- readLinesUtf8(file.path(casesDir, paste0(case, ".shapes")))
    shapesDiffer <- !is.null(expectedShapes) && !identical(expectedShapes, shapes)
    ok <- length(problems) == 0 && !outputDiffers && !shapesDiffer

    if (case %in% names(pending)) {
      waiting <- waiting + 1L
      cat(sprintf("pending %s (%s%s)\n", case, pending[[case]], if (ok) "; passes now" else ""))
      next
    }
    if (ok) {
      passed <- passed + 1L
      cat("ok      ", case, "\n", sep = "")
      next
    }
    failed <- failed + 1L
    cat("FAILED  ", case, "\n", sep = "")
    if (length(problems)) cat(paste0("    ", problems), sep = "\n")
    if (outputDiffers) showDifference("output", expected, got)
    if (shapesDiffer) showDifference("shapes", expectedShapes, shapes)
  }

  writeLines(allShapes, shapesReport, useBytes = TRUE)
  cat(sprintf("%d passed, %d failed, %d pending\n", passed, failed, waiting))
  failed
}

quit(status = if (runCases() > 0) 1 else 0)
