# Puts back the log's settings that setup.R changed, so that the session
# that ran the tests logs where it did before.
for (variable in c("QUILL_LOG_DIR", "QUILL_TRACE")) {
  value <- quillLogSettingsBefore[[variable]]
  setting <- list(value)
  names(setting) <- variable
  if (is.na(value)) Sys.unsetenv(variable) else do.call(Sys.setenv, setting)
}
traceLog(quillLogSettingsBefore$traceLog)
