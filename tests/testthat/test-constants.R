# Enumerations: declared by comObject(constants =), served as TKIND_ENUM
# types of the object's library, read back from any object's library.

palette <- function(...) {
  comObject(methods = list(paint = function(colour) colour), name = "QuillDemo.Palette",
            constants = list(Colour = c(Red = 1L, Green = 2L, Blue = 4L),
                             Finish = c(Matt = 0, Gloss = -2147483648, Satin = 2147483647)), ...)
}

test_that("served enumerations read back as named vectors, in the order declared", {
  obj <- palette()
  expect_identical(comConstants(obj),
                   list(Colour = c(Red = 1L, Green = 2L, Blue = 4L),
                        # -2^31 is no R integer: the vector is doubles
                        Finish = c(Matt = 0, Gloss = -2147483648, Satin = 2147483647)))
  expect_identical(comTypeInfo(obj, constants = TRUE),
                   data.frame(enumeration = rep(c("Colour", "Finish"), each = 3),
                              name = c("Red", "Green", "Blue", "Matt", "Gloss", "Satin"),
                              value = c(1, 2, 4, 0, -2147483648, 2147483647), stringsAsFactors = FALSE))
  # The members are as without constants.
  expect_identical(comTypeInfo(obj)$name, "paint")
  comRelease(obj)
  none <- comObject(methods = list(f = function() 1))
  expect_identical(comConstants(none), setNames(list(), character()))
  expect_identical(nrow(comTypeInfo(none, constants = TRUE)), 0L)
  comRelease(none)
})

test_that("an enumeration's type information answers by its contract, after the events' interface", {
  cases <- list(list(events = list(), position = 2),
                list(events = list(Changed = "value"), position = 3))
  for (case in cases) {
    obj <- palette(events = case$events)
    walk <- .Call(testRoutine("R_testWalkTypeInfo"), obj)
    expected <- list(
      enum.position = case$position, enum.GetTypeAttr = 0, enum.typekind = 0, enum.cVars = 3, enum.cFuncs = 0,
      enum.cbSizeInstance = 4, enum.GetVarDesc.past = hresult("E_INVALIDARG"),
      enum.var0.GetVarDesc = 0, enum.var0.varkind = 2, enum.var0.vt = 3, enum.var0.value.vt = 3,
      enum.var0.value = 1, enum.var0.GetNames = 0, enum.var0.name = "Red", enum.var0.documented = "Red",
      enum.var1.value = 2, enum.var1.name = "Green", enum.distinctIds = 1,
      enum.GetDocumentation = 0, enum.name = "Colour", enum.GetFuncDesc = hresult("E_INVALIDARG"),
      enum.GetContainingTypeLib = 0, enum.GetContainingTypeLib.index = case$position,
      enum.GetContainingTypeLib.same = 1, lib.GetTypeInfoCount = case$position + 2)
    for (name in names(expected))
      expect_identical(walk[[name]], if (is.character(expected[[name]])) expected[[name]] else as.numeric(expected[[name]]),
                       label = paste(name, "with", length(case$events), "events"))
    comRelease(obj)
  }
})

test_that("a foreign object's library gives its constants", {
  widget <- .Call(testRoutine("R_testDescribedObject"))
  expect_identical(comConstants(widget), list(Shape = c(Round = 1L, Square = -4L)))
})

test_that("objects whose constants cannot be read are errors naming them", {
  plain <- definitionServer(function(id, flags, args, named) 1, function(names) 1L)
  expect_error(comConstants(plain), "`obj` is a definition-list server, which offers no type information",
               class = "QuillServer_error_argument")
  comRelease(plain)
  gone <- palette()
  comRelease(gone)
  expect_error(comConstants(gone), class = "QuillServer_error_released")
  expect_error(comConstants(1), "`obj` must be a server handle", class = "QuillServer_error_argument")
  obj <- palette()
  expect_error(comTypeInfo(obj, events = TRUE, constants = TRUE), "ask for one at a time",
               class = "QuillServer_error_argument")
  expect_error(comTypeInfo(obj, constants = NA), "`constants` must be TRUE or FALSE")
  comRelease(obj)
})

test_that("constants that are not named whole numbers of 32 bits are refused", {
  cases <- list(
    list(list(c(Red = 1L)), "`constants` must be a named list: every member needs a name"),
    list(c(Red = 1L), "`constants` must be a named list"),
    list(list(Colour = c(1L, 2L)), "enumeration \"Colour\" whose values are not all named"),
    list(list(Colour = c(Red = 1L, 2L)), "enumeration \"Colour\" whose values are not all named"),
    list(list(Colour = c(Red = 1.5)), "enumeration \"Colour\" that is not whole numbers of 32 bits"),
    list(list(Colour = c(Red = 2^31)), "enumeration \"Colour\" that is not whole numbers of 32 bits"),
    list(list(Colour = c(Red = NA_integer_)), "enumeration \"Colour\" that is not whole numbers of 32 bits"),
    list(list(Colour = c(Red = "1")), "enumeration \"Colour\" that is not whole numbers of 32 bits"),
    list(list(Colour = integer()), "enumeration \"Colour\" that is not whole numbers of 32 bits"),
    list(list(Colour = c(Red = 1L, RED = 2L)), "enumeration \"Colour\" that names RED twice"),
    list(list(Colour = c(Red = 1L), colour = c(Blue = 1L)), "names an enumeration twice: colour"),
    list(list(PaletteClass = c(Red = 1L)), "names an enumeration as the object's own type: PaletteClass"))
  for (case in cases)
    expect_error(comObject(name = "QuillDemo.Palette", constants = case[[1]]), case[[2]], fixed = TRUE,
                 class = "QuillServer_error_argument")
})

test_that("a lying type library is an error naming the call, never a crash", {
  liar <- function(lie) .Call(testRoutine("R_testLyingTypesObject"), lie)
  expect_identical(comConstants(liar("none")), list(Colour = c(Red = 1L)))
  cases <- list(
    nullType = "IDispatch::GetTypeInfo answered success with what cannot be read",
    nullLibrary = "ITypeInfo::GetContainingTypeLib answered success with what cannot be read",
    countless = "ITypeLib::GetTypeInfoCount answered success with what cannot be read",
    nullEnumeration = "ITypeLib::GetTypeInfo answered success with what cannot be read",
    nullAttributes = "ITypeInfo::GetTypeAttr answered success with what cannot be read",
    notAnEnumeration = "ITypeInfo::GetTypeAttr answered success with what cannot be read",
    moreVariables = "ITypeInfo::GetVarDesc failed",
    nullDescription = "ITypeInfo::GetVarDesc answered success with what cannot be read",
    nullValue = "ITypeInfo::GetVarDesc answered success with what cannot be read",
    pointerValue = "ITypeInfo::GetVarDesc answered success with what cannot be read",
    nullName = "ITypeInfo::GetDocumentation answered success with what cannot be read")
  for (lie in names(cases)) {
    e <- expect_error(comConstants(liar(lie)), class = "COMError")
    # The object is named by its type where it tells it.
    named <- if (lie == "nullType") "a COM object" else "a \"Colour\" object"
    expect_match(conditionMessage(e), sprintf("the enumerations of %s could not be read: %s", named, cases[[lie]]),
                 fixed = TRUE, label = lie)
    expect_identical(e$method, sub(" .*", "", cases[[lie]]), label = lie)
  }
  expect_error(comTypeInfo(liar("nullLibrary"), constants = TRUE), "ITypeInfo::GetContainingTypeLib",
               class = "COMError")
})
