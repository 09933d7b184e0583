// The host scene-file reader on arbitrary bytes, with the host started on the renderer's plug-in
// folder as the kelo program starts it, so that the objects' own loaders run too. Past the first
// 16 bytes the checksum is written over the input, so that the chunk readers see the damage
// instead of the checksum refusing it: each input loads or is refused with a SceneFileError;
// anything else is a finding. The host shuts down at exit as the kelo program's does, so that what
// the plug-in opened at start-up is closed before the leak check.
#include "host/coreinterface.h"
#include "host/hostapp.h"
#include "host/scene.h"
#include "host/scenefile.h"
#include "testing/scenefilechecksum.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  GetCOREInterface()->SetQuietMode(TRUE);
  if (startHost(KELO_FUZZ_PLUGIN_FOLDER) < 1)
    std::abort();
  std::atexit(shutDownHost);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() >= 16)
    resealChecksum(bytes);
  HostScene scene;
  try {
    loadSceneData(scene, bytes);
  } catch (const SceneFileError &) {
  }
  return 0;
}
