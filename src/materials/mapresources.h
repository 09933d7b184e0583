// The resources of the renderer's texture maps and of the material wrapper in quilmar's resource
// table: their rollout dialogs and the strings their parameter blocks name.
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
constexpr int wrapperTitleText = 3210;
// The material wrapper's display name of parameter id.
constexpr int wrapperText(int id) { return 3220 + id; }
// The light material's block and parameter names.
constexpr int lightMtlParamsText = 3300;
constexpr int lightMtlMultiplierText = 3301;
constexpr int lightMtlTexmapText = 3302;
constexpr int lightMtlTexmapOnText = 3303;
constexpr int lightMtlTwoSidedText = 3304;
constexpr int lightMtlOpacityTexmapText = 3305;
constexpr int lightMtlOpacityTexmapOnText = 3306;

// Dialog ids of the rollouts.
constexpr int bmpFilterDialog = 9;
constexpr int edgesDialog = 141;
constexpr int hdriDialog = 143;
constexpr int reflectRefractDialog = 125;
constexpr int wrapperDialog = 183;
constexpr int lightMtlDialog = 6;

const std::vector<kwin32::ModuleResource> &mapResources();

}  // namespace mapresources
