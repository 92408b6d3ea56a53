// The one path from a client's DISPPARAMS to the R call that answers it,
// shared by every server kind and the R client's event sinks. Each caller
// says how it binds (the order of the arguments, where named ones go, how
// each is converted); the walk, the checks and the call are written here
// once.
#ifndef QUILL_DISPATCHBINDER_H
#define QUILL_DISPATCHBINDER_H

#include "convert/converters.h"

// What a client's Invoke passes, checked before anything of it is read:
// arrays where the counts say there are elements, no more named arguments
// than arguments, and a named put's value first, as DISPID_PROPERTYPUT.
// S_OK, or the status to answer.
HRESULT refusedParams(WORD method, const DISPPARAMS* parms, UINT* argNumErr);

// The order in which the client's arguments reach R.
enum class ArgumentOrder {
  // As the client stored them, its last argument first, named ones among
  // them untagged: the order the environment, function-list and S4 kinds
  // and a definition list's invoke() document.
  stored,
  // As the client wrote them: the positional ones first to last, then each
  // named one bound to the parameter its identifier is the position of.
  client,
};

// Where a named argument goes in the client's order.
enum class NamedArguments {
  // After the positional ones, tagged with its parameter's name, for R to
  // match (a comObject() method's formals).
  tagged,
  // At its parameter's place, places no argument fills missing (an event's
  // parameters, whatever its handler calls them).
  placed,
};

struct ArgumentBinding;

// Converts one argument; parameter is the one it binds to, -1 when none is
// known (the stored order, or a positional argument past the parameters).
// May raise an R error.
using ArgumentConverter = SEXP (*)(VARIANT* var, R_xlen_t parameter, const ArgumentBinding& binding);

struct ArgumentBinding {
  ArgumentOrder order;
  ArgumentConverter convert;
  // The rest only for the client's order.
  NamedArguments named = NamedArguments::tagged;
  // How many parameters named arguments may name, and how many of them
  // take positional arguments (those before "..."), in order, skipping
  // those a named argument took.
  R_xlen_t parameters = 0;
  R_xlen_t positionalParameters = 0;
  // Whether positional arguments past those parameters are taken ("...").
  bool variadic = true;
  // The parameters' names (tagged), and which want references (converters
  // that ask; null when none).
  SEXP names = R_NilValue;
  const int* wantsReference = nullptr;
};

// Converters of an argument as convertArgumentToR() converts it: with
// references for by-reference VT_I4, VT_R8 and VT_BOOL ones, or for every
// kind.
SEXP numberReferenceArgument(VARIANT* var, R_xlen_t parameter, const ArgumentBinding& binding);
SEXP everyReferenceArgument(VARIANT* var, R_xlen_t parameter, const ArgumentBinding& binding);

// The checks of the binding that need no conversion, after refusedParams():
// S_OK, DISP_E_PARAMNOTFOUND for a name past the parameters, or
// DISP_E_BADPARAMCOUNT for more positional arguments than are taken.
// Raises no R error.
HRESULT refusedArguments(const DISPPARAMS* parms, const ArgumentBinding& binding);

// The call head(leading, arguments...), leading left out when it is null:
// unprotected, ready to evaluate. Each conversion names its argument by its
// place in the client's call. May raise an R error.
SEXP boundCall(SEXP head, SEXP leading, DISPPARAMS* parms, const ArgumentBinding& binding);

// The arguments as a list, for a binding in the stored order: unprotected.
// May raise an R error.
SEXP boundArgumentList(DISPPARAMS* parms, const ArgumentBinding& binding);

#endif
