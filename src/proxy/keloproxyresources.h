// quilmar's resources of the proxy object and the mesh export: the proxy's rollout (dialog 198),
// its parameters' local names, and the "Kelo mesh export" dialog (1315).
#pragma once

#include <windows.h>

#include <vector>

namespace keloproxyresources {

constexpr int rolloutId = 198;
constexpr WORD browseButton = 1401;
constexpr WORD fileNameEdit = 1106;
// display 0 and 1.
constexpr WORD boxRadio = 1407;
constexpr WORD previewRadio = 1408;
constexpr int fileNameString = 1261;
constexpr int displayString = 1265;

// The mesh export dialog.
constexpr int exportDialogId = 1315;
constexpr WORD exportFolderLabel = 1400;
constexpr WORD exportFolderEdit = 1396;
constexpr WORD exportFolderBrowse = 1397;
constexpr WORD exportSingleRadio = 1392;
constexpr WORD exportFileLabel = 1399;
constexpr WORD exportFileEdit = 1394;
constexpr WORD exportFileBrowse = 1395;
constexpr WORD exportMultipleRadio = 1393;
constexpr WORD exportProxiesCheck = 1398;
constexpr WORD exportOk = 529;
constexpr WORD exportCancel = 532;

const std::vector<kwin32::ModuleResource>& resources();

}  // namespace keloproxyresources
