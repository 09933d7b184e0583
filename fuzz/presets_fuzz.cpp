// The presets reader on arbitrary text in a scratch file, with a renderer whose blocks a preset
// sets: the names are listed and the first named preset is applied; a redirect is followed as
// the renderer follows it. Each input gives names or an error chain; anything else is a finding.
// Redirects only read. The renderer goes and the host shuts down at exit, before the static
// objects of the plug-in's start-up are destroyed, as in the host.
#include "host/classdesc.h"
#include "host/notify.h"
#include "renderer/krender.h"
#include "renderer/krendermodule.h"
#include "renderer/presets.h"

#include "testing/fuzzinput.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string presetsPath;
KRender *renderer = nullptr;

void shutDown() {
  renderer->DeleteThis();
  BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  presetsPath = fuzzDriveRoot("presets") + "/presets.cfg";
  BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
  renderer = static_cast<KRender *>(GetKRenderDesc()->Create(FALSE));
  std::atexit(shutDown);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!writeFuzzFile(presetsPath, data, size))
    std::abort();
  const std::vector<std::string> names = presetNames(presetsPath.c_str());
  loadPreset(presetsPath.c_str(), names.empty() ? "" : names.front().c_str(), ~0u, renderer);
  return 0;
}
