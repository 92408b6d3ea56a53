// The class objects of server classes registered from R: each creation
// calls the class's R factory.
#ifndef QUILL_CLASSFACTORY_H
#define QUILL_CLASSFACTORY_H

#include "base/RUtils.h"
#include "create/classObject.h"

// A new class object (one count, the caller's) whose creations call factory,
// an R function of no arguments, kept preserved while the class object
// lives; progid names the class in error information.
ClassObject* newRClassObject(SEXP factory, const char* progid);

#endif
