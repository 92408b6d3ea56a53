// The IDispatch half of the R-level automation client.
#include "client.h"
#include "registration.h"

extern const R_CallMethodDef dispatchCallMethods[] = {
    {nullptr, nullptr, 0},
};
