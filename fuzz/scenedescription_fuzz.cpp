// The scene-description reader on arbitrary text, with the host started on the test renderer's
// plug-in folder as the kelo program starts it: each input builds a scene or is refused with a
// ProgramError; anything else is a finding. Seeds that name OBJ files find them in the folder
// where the inputs are written.
#include "host/coreinterface.h"
#include "host/hostapp.h"
#include "host/kelo/loadedscene.h"
#include "host/kelo/programerror.h"
#include "host/kelo/scenereader.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string scenePath;

void writeFile(const std::string &path, const char *data, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(data, static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char folder[] = "/tmp/kelo-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr)
    std::abort();
  scenePath = std::string(folder) + "/scene.json";
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n";
  writeFile(std::string(folder) + "/mesh.obj", triangle.data(), triangle.size());
  GetCOREInterface()->SetQuietMode(TRUE);
  if (startHost(KELO_FUZZ_PLUGIN_FOLDER) < 1)
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  writeFile(scenePath, reinterpret_cast<const char *>(data), size);
  try {
    readSceneFile(scenePath);
  } catch (const ProgramError &) {
  }
  return 0;
}
