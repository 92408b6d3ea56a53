// Whether the calling thread may use the class object functions. Not part
// of the platform's interface.
#ifndef QUILL_PLATFORM_APARTMENT_H
#define QUILL_PLATFORM_APARTMENT_H

namespace quill_platform {

// True when the thread entered an apartment, or the process's multithreaded
// apartment exists (which takes in every thread that entered none).
bool inApartment();

}  // namespace quill_platform

#endif
