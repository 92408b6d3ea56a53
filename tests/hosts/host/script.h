// Runs one script in a fresh engine (VBScript or JScript) with two named
// items: `server`, the proxy of R's object, and `host`, whose Echo prints.
#ifndef HOST_SCRIPT_H
#define HOST_SCRIPT_H

#include <cstdint>
#include <string>

void runScript(const std::wstring& language, uint32_t serverId, const std::wstring& script);

#endif
