// Classes the R side serves by name, registered in this process the way a
// local server registers them, so that an engine's CreateObject takes the
// platform's own creation path: the ProgID's keys under HKEY_CLASSES_ROOT
// (where the engines resolve ProgIDs) and a forwarding class object in
// ole32's class table, whose CreateInstance asks R to create the object.
#ifndef HOST_CLASSES_H
#define HOST_CLASSES_H

#include <cstdint>
#include <vector>

namespace classes {

// Answers a class registration or revocation message from R; false for a
// message of another kind.
bool serve(const std::vector<uint8_t>& message);

// Revokes every class still registered and deletes its keys.
void revokeAll();

}  // namespace classes

#endif
