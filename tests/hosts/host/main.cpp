// The script host of the test suite: connects to the R process that
// started it (127.0.0.1, the port given as the argument), proves itself
// with the run's token (environment variable QUILL_HOST_TOKEN), then runs
// each case R sends in a fresh engine, with the classes R registers for it,
// until R says it is done.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "channel.h"
#include "classes.h"
#include "events.h"
#include "proxy.h"
#include "script.h"

static std::wstring readString(hostwire::Reader& in) {
  BSTR text = in.bstr();
  std::wstring value = text != nullptr ? std::wstring(text, SysStringLen(text)) : L"";
  SysFreeString(text);
  return value;
}

int main(int argc, char** argv) {
  const char* token = getenv("QUILL_HOST_TOKEN");
  if (argc != 2 || token == nullptr) {
    fprintf(stderr, "usage: QUILL_HOST_TOKEN=... host.exe PORT\n");
    return 2;
  }
  if (!channel::connectTo((unsigned short)atoi(argv[1]))) return 3;
  hostwire::Writer hello;
  hello.u8(hostwire::kHello);
  hello.raw(token, strlen(token));
  channel::send(hello);

  if (FAILED(CoInitialize(nullptr))) return 4;
  channel::setEventHandler(events::serve);
  for (;;) {
    std::vector<uint8_t> message = channel::receive();
    if (!message.empty() && classes::serve(message)) continue;
    if (message.empty() || message[0] != hostwire::kCase) break;
    hostwire::Reader in(message.data() + 1, message.size() - 1);
    std::wstring language = readString(in);
    uint32_t serverId = in.u32();
    std::wstring script = readString(in);
    runScript(language, serverId, script);
    if (liveProxies() != 0)
      channel::output(L"host: " + std::to_wstring(liveProxies()) +
                      L" proxies still held after the engine closed");
    hostwire::Writer done;
    done.u8(hostwire::kDone);
    channel::send(done);
  }
  classes::revokeAll();
  CoUninitialize();
  return 0;
}
