# The C interface of inst/include/QuillServer.h, called by the test support
# through that header and R_GetCCallable(), as another package calls it.

alive <- function() .Call(testRoutine("R_testStrictObjectsAlive"))
address <- function(obj) .Call(testRoutine("R_testInterfaceAddress"), obj)

test_that("another package's interface pointers become references, and come back", {
  before <- alive()
  disp <- .Call(testRoutine("R_testStrictObject"), 0, 0, NULL, NULL, FALSE, NULL)
  unknown <- .Call(testRoutine("R_testStrictUnknown"))
  expect_s4_class(disp, "COMIDispatch")
  expect_s4_class(unknown, "COMUnknown")
  expect_false(is(unknown, "COMIDispatch"))
  expect_true(comCall(disp, "Exists", "a"))
  expect_equal(alive(), before + 2)
  # The pointer back is the interface itself, as clients receive it.
  expect_identical(address(disp), variantInfo(variant(disp, "VT_DISPATCH"))$pointer)
  server <- comObject()
  expect_identical(address(server), variantInfo(rToVariant(server))$pointer)
  # The count a wrap took over is the reference's own (once the VARIANTs
  # made above are collected).
  gc()
  expect_equal(comRelease(disp), 0)
  expect_equal(comRelease(unknown), 0)
  expect_equal(alive(), before)
  expect_error(address(disp), "was released", fixed = TRUE)
  expect_error(address(list()), "Expected a server handle or a COM reference object", fixed = TRUE)
  comRelease(server)
})

test_that("another package's class object is created by name and revoked as an R server's is", {
  on.exit(unregisterAll())
  before <- alive()
  registration <- .Call(testRoutine("R_testRegisterStrictClass"), "Foreign.Strict")
  expect_s3_class(registration, "COMServerRegistration")
  expect_identical(QuillServer:::registeredServers()$classes, "Foreign.Strict")
  expect_true(any(grepl("registered \\(cookie [0-9]+, a class object of another package\\)",
                        capture.output(print(registration)))))
  obj <- comCreate("Foreign.Strict")
  expect_true(comCall(obj, "Exists", "a"))
  expect_error(.Call(testRoutine("R_testRegisterStrictClass"), "Foreign.Strict"),
               "already registered", class = "QuillServer_error_registration")
  comRelease(obj)
  unregisterServer("Foreign.Strict")
  expectNoRegistrations("Foreign.Strict")
  gc()
  expect_equal(alive(), before)
  expect_identical(comErrorOf(comCreate("Foreign.Strict"))$name, "CO_E_CLASSSTRING")
})
