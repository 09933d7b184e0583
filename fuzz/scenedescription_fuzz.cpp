// The scene-description reader on arbitrary text, with the host started on the test renderer's
// plug-in folder as the kelo program starts it: each input builds a scene or is refused with a
// ProgramError; anything else is a finding. Seeds that name OBJ files find them in the folder
// where the inputs are written.
#include "host/coreinterface.h"
#include "host/hostapp.h"
#include "host/kelo/loadedscene.h"
#include "host/kelo/programerror.h"
#include "host/kelo/scenereader.h"
#include "testing/fuzzinput.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string scenePath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char folder[] = "/tmp/kelo-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr)
    std::abort();
  scenePath = std::string(folder) + "/scene.json";
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n";
  if (!writeFuzzFile(std::string(folder) + "/mesh.obj", reinterpret_cast<const uint8_t *>(triangle.data()),
                     triangle.size()))
    std::abort();
  GetCOREInterface()->SetQuietMode(TRUE);
  if (startHost(KELO_FUZZ_PLUGIN_FOLDER) < 1)
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!writeFuzzFile(scenePath, data, size))
    std::abort();
  try {
    readSceneFile(scenePath);
  } catch (const ProgramError &) {
  }
  return 0;
}
