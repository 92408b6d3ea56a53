#' QuillServer: serve COM Automation clients from R functions
#'
#' The package turns R functions into COM server objects that implement
#' `IUnknown` and `IDispatch`. A client's name lookups and calls become R
#' calls, and values cross between `VARIANT`s and R values both ways. An R
#' client calls COM objects (the package's own and any other) the same way.
#'
#' @section Serve:
#' * [comObject()] makes a server from R methods, properties and events
#'   (or serves an R6 or Reference Class object as it is); [collection()]
#'   one that clients enumerate; [comFire()] fires its events.
#' * [comServe()] answers clients of other processes while R waits.
#' * [registerServer()] lets clients create a server by name
#'   (`CreateObject("Budget.Calculator")`); [comRegistered()] lists what is
#'   registered, [publishObject()] makes a live server the one `GetObject`
#'   finds.
#'
#' @section Call:
#' * [comCreate()] creates or finds an object by name.
#' * [comCall()], [comGet()], [comSet()] and [comValue()] call a method, get
#'   and put a property, call the default member; `obj$Name(...)` and
#'   `obj[["Name"]]` do the same the R way ([rStyleCalls]).
#' * [comConnect()] listens to an object's events; [comTypeInfo()] lists the
#'   members its type information describes.
#' * [comRelease()] gives back the count an R object holds on a COM object,
#'   at once rather than when R collects it.
#'
#' @section Values:
#' * How values cross, and the missing-value rule: [conversions].
#' * [variant()] makes a `VARIANT` of an exact type and [variantInfo()]
#'   describes one; [comDate()], [comCurrency()] and [comDecimal()] make
#'   typed numbers.
#' * Arrays: [twoDimensionalArray()], [dataFrameArray()],
#'   [variantArrays()]; the package's options: [QuillServerOptions].
#'
#' @section The log:
#' Failures and, on request, every step go to the diagnostic log:
#' [logPath()], [traceLog()], [logLimit()] (see [diagnosticLog]). The
#' package's examples, tests and vignettes set `QUILL_LOG_DIR` to the
#' session's temporary folder while they run, and put the setting back
#' after, so that they write nothing under the home directory; do the same
#' (with `Sys.setenv(QUILL_LOG_DIR = tempdir())`) wherever a session must
#' leave no files behind.
#'
#' @section Low-level names:
#' The names below keep the library's own terms, for code written against
#' them and for looking at exactly what crosses: [COMStop()] and
#' [comErrorCodes()] (status codes), [QueryInterface()] (a server's answer
#' for other interfaces), [definitionServer()], [environmentServer()],
#' [functionServer()] and [s4Server()] (the server kinds [comObject()] is
#' built on) with [serverDefinition()], [comQueryInterface()] and
#' [comAddRef()] (`IUnknown`), [comIDs()] and
#' [comInvoke()] (`IDispatch` itself), [variantToR()] and [rToVariant()]
#' (one conversion), [VARTYPE] and the reference classes
#' ([COMUnknown-class], [VARIANT-class], [ITypeLib-class],
#' [SCOMErrorInfo-class]). Their help pages are the family "low-level
#' names".
#'
#' @useDynLib QuillServer, .registration = TRUE
#' @importFrom methods .hasSlot callNextMethod existsMethod getGeneric getGenerics is new
#'   prototype representation setClass setGeneric setMethod setReplaceMethod show slot slotNames
"_PACKAGE"
