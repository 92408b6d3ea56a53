# The diagnostic log of this test process goes to a folder of its own.
quillDriveC <- file.path(tempdir(), "drive-c")
dir.create(quillDriveC, showWarnings = FALSE)
Sys.setenv(QUILL_DRIVE_C = quillDriveC)
