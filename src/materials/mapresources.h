// The resources of the renderer's texture maps in quilmar's resource table: the rollout dialogs
// of the edges, bitmap filter and HDRI maps and the strings their parameter blocks name.
#pragma once

#include <windows.h>

#include <vector>

namespace mapresources {

// String ids: the host's "Parameters" (a module string already), and the maps' own.
constexpr int parametersText = 67;
constexpr int spinText = 3200;
constexpr int edgesParamsText = 3201;
constexpr int pixelWidthText = 3202;
constexpr int widthTypeText = 3203;
constexpr int colorText = 3204;

// Dialog ids of the rollouts.
constexpr int bmpFilterDialog = 9;
constexpr int edgesDialog = 141;
constexpr int hdriDialog = 143;

const std::vector<kwin32::ModuleResource> &mapResources();

}  // namespace mapresources
