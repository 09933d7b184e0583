// The settings of the mesh export, shared by its dialog, its script commands and runMeshExport
// (meshexport.h); they keep the last values from one export to the next.
#pragma once

#include <cstddef>
#include <string>

// Paths and names of the export hold at most this many characters; longer ones are cut.
inline constexpr size_t meshExportTextLimit = 511;

struct MeshExportSettings {
  // Nonzero: one file per node; 0: one file for the selection.
  int exportMultiple = 0;
  // The single file's name, without folder.
  std::string fileName;
  // The folder of all files.
  std::string folder;
  // Nonzero: the exported nodes are replaced by proxy objects.
  int autoCreateProxies = 0;
};

// The one record; its folder starts as the host's export folder.
MeshExportSettings& meshExportSettings();

// text cut to meshExportTextLimit characters.
std::string boundedExportText(std::string text);
