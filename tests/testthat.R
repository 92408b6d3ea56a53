library(testthat)
library(QuillServer)

test_check("QuillServer")
