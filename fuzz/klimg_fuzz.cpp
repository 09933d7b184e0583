// Raw image files on arbitrary bytes in a scratch file: through the host's bitmap manager with
// the pirrow plug-in loaded from the plug-in folder, as a bitmap texture loads them, and through
// the format's own reader (index, tag data and the tag-by-tag read). Each input loads a bitmap of
// the size it reports or is refused with a status; anything else is a finding.
#include "rifile.h"

#include "fuzzbitmapload.h"
#include "host/coreinterface.h"
#include "host/dlldir.h"
#include "testing/fuzzinput.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string imagePath;

// Takes every call and keeps nothing.
class Receiver : public RIFileReceiver {
public:
  bool accept(const RITagHeader &) override { return true; }
  bool imageSize(int, int, float) override { return true; }
  bool channelCount(int) override { return true; }
  bool channelInfo(int, int, int, const char *) override { return true; }
  bool channelData(const void *, int, int, int, int, int, int, int, int) override { return true; }
};

void readTags() {
  RIFile file;
  if (!file.Open(imagePath.c_str(), nullptr).isEmpty())
    std::abort();
  if (file.readInfo(nullptr) == 0)
    for (int i = file.nextChannelTag(-1); i >= 0; i = file.nextChannelTag(i)) {
      const int size = file.getTagDataSize(i);
      if (size < 0)
        continue;
      std::vector<unsigned char> data(static_cast<size_t>(size));
      file.readTagData(i, data.data());
    }
  file.Close();
  if (!file.Open(imagePath.c_str(), nullptr).isEmpty())
    std::abort();
  Receiver receiver;
  file.readAll(&receiver);
  file.Close();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  imagePath = "/tmp/kelo-klimg-fuzz-" + std::to_string(getpid()) + ".klimg";
  if (!GetCOREInterface()->GetDllDir().LoadDll(KELO_FUZZ_PLUGIN_FOLDER "/pirrow.so"))
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!writeFuzzFile(imagePath, data, size))
    std::abort();
  loadFuzzBitmap(imagePath.c_str());
  readTags();
  std::remove(imagePath.c_str());
  return 0;
}
