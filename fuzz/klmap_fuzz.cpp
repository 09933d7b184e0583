// The irradiance-map file reader on arbitrary bytes, through a map made by the exported factory as
// samplescope makes its maps: the load answers one of its codes, the map holds no more samples than
// the file has whole records, the lookup builds over what was read, and saving the map and loading
// the saved file gives back the same samples bit for bit. A crash, a hang, memory beyond what the
// file holds or a difference is a finding.
#include "samplescope/irradiancemap/irradiancemap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// The shortest record of any version.
constexpr size_t shortestRecord = 56;

class Collector final : public KUtils::IrradianceSampleCallback {
 public:
  int processSample(const KUtils::IrradianceSample* sample) override {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(sample);
    samples.insert(samples.end(), bytes, bytes + sizeof *sample);
    return 1;
  }
  std::vector<unsigned char> samples;
};

std::string memoryFile(const char* name, int& descriptor) {
  descriptor = memfd_create(name, MFD_CLOEXEC);
  if (descriptor < 0) std::abort();
  return "/proc/self/fd/" + std::to_string(descriptor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int input = -1;
  const std::string path = memoryFile("klmap", input);
  if (write(input, data, size) != static_cast<ssize_t>(size)) std::abort();

  KUtils::IrradianceMap* map = KUtils::newDefaultIrradianceMap();
  const int answer = map->load(path.c_str(), 1, 0.0f);
  if (answer != 0 && answer != KUtils::IrradianceMap::fileFormatError && answer != KUtils::IrradianceMap::fileReadError)
    std::abort();
  const int count = map->iterateSamples(0, nullptr);
  if (count < 0 || static_cast<size_t>(count) * shortestRecord > size) std::abort();

  if (answer == 0) {
    Collector loaded;
    map->iterateSamples(0, &loaded);
    int output = -1;
    const std::string saved = memoryFile("klmap-saved", output);
    if (map->save(saved.c_str()) != 0) std::abort();
    KUtils::IrradianceMap* again = KUtils::newDefaultIrradianceMap();
    if (again->load(saved.c_str(), 0, 0.0f) != 0) std::abort();
    Collector reloaded;
    again->iterateSamples(0, &reloaded);
    if (reloaded.samples != loaded.samples) std::abort();
    KUtils::deleteDefaultIrradianceMap(again);
    close(output);
  }
  KUtils::deleteDefaultIrradianceMap(map);
  close(input);
  return 0;
}
