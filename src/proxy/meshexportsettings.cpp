/*
 * Keeps the one export settings record and cuts texts to the length limit.
 */
#include "proxy/meshexportsettings.h"

#include "host/coreinterface.h"

MeshExportSettings& meshExportSettings() {
  // Initialised once, at the first call, when the host interface must already exist.
  static MeshExportSettings settings = [] {
    MeshExportSettings first;
    first.folder = boundedExportText(GetCOREInterface()->GetDir(APP_EXPORT_DIR));
    return first;
  }();
  return settings;
}

std::string boundedExportText(std::string text) {
  if (text.size() > meshExportTextLimit) text.resize(meshExportTextLimit);
  return text;
}
