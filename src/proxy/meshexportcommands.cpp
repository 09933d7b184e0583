/*
 * Turns script arguments into the shared export settings and starts the export with them. The path
 * is split once: name and extension become the single file's name, drive and folder the target
 * folder. Both flags are overwritten whenever something is selected, so values left by the dialog
 * do not carry over.
 */
#include "proxy/meshexportcommands.h"

#include "host/coreinterface.h"
#include "host/inode.h"
#include "proxy/meshexport.h"
#include "proxy/meshexportsettings.h"

#include <string>

namespace {

// A path split as the C library splits one: drive ("X:"), folder (with its last separator),
// name, extension (from the name's last dot).
struct PathParts {
  std::string drive, folder, name, extension;
};

// "C:\out\a.b.klmesh" gives "C:", "\out\", "a.b" and ".klmesh".
PathParts splitPath(const std::string& path) {
  PathParts parts;
  size_t at = 0;
  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = path.substr(0, 2);
    at = 2;
  }
  const size_t separator = path.find_last_of("\\/");
  // A separator that lies before at would make the length below wrap round.
  if (separator != std::string::npos && separator >= at) {
    parts.folder = path.substr(at, separator + 1 - at);
    at = separator + 1;
  }
  const std::string file = path.substr(at);
  const size_t dot = file.find_last_of('.');
  // Without a dot, dot is npos and the whole of file becomes the name.
  parts.name = file.substr(0, dot);
  if (dot != std::string::npos) parts.extension = file.substr(dot);
  return parts;
}

}  // namespace

int keloMeshExport(const char* meshFile, std::optional<bool> exportMultiple, std::optional<bool> autoCreateProxies) {
  Interface* ip = GetCOREInterface();
  if (ip->GetSelNodeCount() == 0) return 0;
  const std::string path =
      boundedExportText(meshFile ? std::string(meshFile) : std::string(ip->GetSelNode(0)->GetName()) + ".klmesh");
  MeshExportSettings& settings = meshExportSettings();
  settings.autoCreateProxies = autoCreateProxies.value_or(false) ? 1 : 0;
  settings.exportMultiple = exportMultiple.value_or(true) ? 1 : 0;
  PathParts parts = splitPath(path);
  if (parts.extension.empty()) parts.extension = ".klmesh";
  settings.fileName = boundedExportText(parts.name + parts.extension);
  settings.folder = boundedExportText(parts.drive + parts.folder);
  // A bare name such as "Box01.klmesh" has neither drive nor folder and ends up here, whatever
  // folder was set before.
  if (settings.folder.empty()) settings.folder = boundedExportText(ip->GetDir(APP_EXPORT_DIR));
  return runMeshExport();
}
