// The search of the scene for the bitmap files that a render needs but that cannot be found, and
// the collector that keeps what the search finds.
#pragma once

#include "host/nameenumcallback.h"
#include "host/tab.h"

#include <array>
#include <string>

namespace KUtils {
class SequenceData;
}  // namespace KUtils

// A missing file and the name of the scene item that references it.
struct MissingFile {
  std::string referrer;
  std::string fileName;
};

// Takes the file names that the host reports, each with the current referrer name.
class MissingFilesCollector final : public NameEnumCallback {
public:
  // In the order found.
  Tab<MissingFile> files;
  // Copied into the next entries; null records an empty referrer.
  const char* referrer = nullptr;

  void RecordName(const char* name) override;
};

class Texmap;

// A scene-wide map and the name under which lists of files name it.
struct SceneWideMap {
  Texmap* map;
  const char* name;
};

// The sequence's environment map, then its three override maps, each null when it is the
// environment map.
std::array<SceneWideMap, 4> environmentMaps(const KUtils::SequenceData& data);

// Fills collector with the missing files of the scene: the nodes from the host's root (children
// from the last to the first) under their names, then the sequence's atmospheric, render effect,
// environment map and the three override maps that differ from it, under fixed names. Each
// object reports once per search, under the name of the node reached first; the host objects'
// work flag 0x800000 marks what was searched and is clear again afterwards. 1 when a file is
// missing, else 0.
int findMissingFiles(MissingFilesCollector& collector, KUtils::SequenceData& data);
