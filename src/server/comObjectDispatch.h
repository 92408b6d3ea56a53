// The member table of a comObject() server: names, methods with their
// formals, and properties, built by R once when the object is made, so that
// a client's GetIDsOfNames and Invoke are answered in C.
#ifndef QUILL_COMOBJECTDISPATCH_H
#define QUILL_COMOBJECTDISPATCH_H

#include <string>

#include "convert/converters.h"

// The member table a definition list carries, or null when it has none.
SEXP memberTableOf(SEXP definition);

// GetIDsOfNames: the member's identifier, then its arguments' among the
// method's formals. DISP_E_UNKNOWNNAME when a name is not known.
HRESULT memberTableIDs(SEXP table, LPOLESTR* name, UINT cNames, DISPID* id);

// Invoke, answered as answerCall() answers; *raised says whether an R error
// ended it, and with what message.
struct RaisedError;
HRESULT memberTableInvoke(SEXP table, DISPID id, WORD method, DISPPARAMS* parms, VARIANT* var,
                          EXCEPINFO* excep, const char* source, RaisedError* raised);

// The name of the member with identifier id, as its definition spells it;
// "" when none has it. Raises no R error.
std::string memberTableName(SEXP table, DISPID id);

#endif
