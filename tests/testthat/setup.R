# The log's settings of the session running the tests, which teardown.R
# puts back.
quillLogSettingsBefore <- list(QUILL_LOG_DIR = Sys.getenv("QUILL_LOG_DIR", NA),
                               QUILL_TRACE = Sys.getenv("QUILL_TRACE", NA), traceLog = traceLog())

# The diagnostic log of this test process goes to a folder of its own.
quillDriveC <- file.path(tempdir(), "drive-c")
dir.create(quillDriveC, showWarnings = FALSE)
Sys.setenv(QUILL_LOG_DIR = quillDriveC)
# The tests read the log's step lines: on here and in the processes they start.
Sys.setenv(QUILL_TRACE = "1")
traceLog(TRUE)

# What the platform layer had alive before any test ran; the last test file
# checks that the whole suite gave everything back.
quillCountsAtStart <- liveCounts()
