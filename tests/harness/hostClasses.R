# Test support: creation by name in the script-host harness (tests/hosts).
# The classes a case registers with registerServer() are registered in the
# host program too, with wine's own ole32 and registry, so that a script's
# CreateObject takes the platform's real creation path; the host's class
# object then asks this process, which makes the object through comCreate(),
# as any client of the package would. Internal: not exported.

# What a case may register: the server classes of this session and the
# platform layer's counts of registrations and open keys.
hostRegistrationState <- function() {
  list(classes = registeredServers()$classes, platform = platformRegistrations())
}

# The classes registered since `before`.
hostCaseClasses <- function(before) setdiff(registeredServers()$classes, before$classes)

# Registers the classes of these ProgIDs, registered in this session, with
# the host. Gives the problems, as lines.
hostRegisterClasses <- function(session, progids) {
  if (length(progids) == 0) return(character())
  registrations <- lapply(progids, function(p) .servers$classes[[tolower(p)]])
  statuses <- hostExchange(session, .Call(R_hostClassesMessage, progids,
                                          vapply(registrations, `[[`, "", "clsid"),
                                          vapply(registrations, `[[`, "", "description")),
                           R_hostClassesReply)
  if (is.character(statuses)) return(statuses)
  if (length(statuses) != length(progids))
    return(sprintf("the host answered %d of %d class registrations", length(statuses),
                   length(progids)))
  failed <- statuses < 0
  sprintf("the host could not register %s: %s", progids[failed],
          vapply(statuses[failed], scodeString, ""))
}

# Undoes the case's registrations, in the host (when it still runs) and
# here, and checks that none is left: no key in the host's registry, no
# class a client there still reaches, and here nothing beyond what
# `before` had. Gives the problems, as lines.
hostRevokeClasses <- function(session, progids, before) {
  if (length(progids) == 0) return(character())
  problems <- character()
  if (!is.null(session)) {
    left <- hostExchange(session, as.raw(utf8ToInt("U")), R_hostRevokeReply)
    if (is.character(left)) {
      problems <- c(problems, left)
    } else {
      if (left[[1]] > 0) problems <- c(problems, sprintf("%d registry keys left in the host", left[[1]]))
      if (left[[2]] > 0) problems <- c(problems, sprintf("%d classes still created in the host", left[[2]]))
    }
  }
  for (progid in progids) unregisterServer(progid)
  after <- hostRegistrationState()
  if (!identical(after$classes, before$classes))
    problems <- c(problems, paste("classes left registered:",
                                  paste(setdiff(after$classes, before$classes), collapse = ", ")))
  if (!identical(after$platform, before$platform))
    problems <- c(problems, paste("platform registrations before and after:",
                                  paste(names(before$platform), before$platform, collapse = " "), "/",
                                  paste(after$platform, collapse = " ")))
  problems
}

# Sends a request to the host and decodes its reply with `decode`; a host
# that does not answer gives the problem as a line instead.
hostExchange <- function(session, request, decode, timeout = 30) {
  .Call(R_hostSocketSend, session$connection, request)
  reply <- .Call(R_hostSocketReceive, session$connection, timeout)
  if (is.character(reply)) return(paste0("the host did not answer (", reply, ")"))
  tryCatch(.Call(decode, reply), error = function(e) paste("the host's reply:", conditionMessage(e)))
}

# A client in the host creates an object of a ProgID: made by comCreate()
# and sent as an id that owns the count of the host's proxy; R's own
# reference lets go at once. A failure goes back as its status and message.
hostCreateReply <- function(bridge, message) {
  progid <- .Call(R_hostCreateRequest, message)
  created <- tryCatch(comCreate(progid), error = function(e) e)
  if (inherits(created, "error")) {
    status <- if (is.numeric(created$code)) created$code else hresultCode("E_FAIL")
    return(.Call(R_hostCreateReply, status, 0L, conditionMessage(created)))
  }
  id <- .Call(R_hostBridgeExport, bridge, created)
  comRelease(created)
  .Call(R_hostCreateReply, 0, id, "")
}
