// The one header through which the library reaches the Windows API: the real
// headers on Windows, this package's own implementation of the subset it
// uses everywhere else.
#ifndef QUILL_PLATFORM_H
#define QUILL_PLATFORM_H

#ifdef _WIN32
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>   // for IProvideClassInfo and the connection point interfaces
#include <olectl.h>  // for the CONNECT_E_ statuses
#else
#include "platform/base_types.h"
#include "platform/status_codes.h"
#include "platform/guid.h"
#include "platform/automation_types.h"
#include "platform/interfaces.h"
#include "platform/oleaut_api.h"
#include "platform/kernel_api.h"
#include "platform/registry_api.h"
#include "platform/class_objects_api.h"
#endif

#include "platform/quill_extras.h"

#endif
