// quilmar's resources of the proxy object: its rollout (dialog 198) and its parameters' local
// names.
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

const std::vector<kwin32::ModuleResource>& resources();

}  // namespace keloproxyresources
