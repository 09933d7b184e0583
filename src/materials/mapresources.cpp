#include "materials/mapresources.h"

#include "materials/kelomtldialogs.h"

#include <string_view>

namespace mapresources {
namespace {

using namespace kelomtldialogs;

constexpr DialogControl bmpFilterControls[] = {
    label(0, "Bitmap:"), mapButton(0, 1485),
    label(1, "U offset:"), edit(1, 1486), spinner(1, 1487),
    label(2, "V offset:"), edit(2, 1488), spinner(2, 1489),
    checkBox(3, "Flip U", 1490), checkBox(4, "Flip V", 1491),
    label(5, "Channel:"), edit(5, 484), spinner(5, 490),
};

constexpr DialogControl edgesControls[] = {
    label(0, "Color"), swatch(0, 1134),
    checkBox(1, "Hidden edges", 208),
    radio(2, "World units", 1409, 4), edit(2, 886), spinner(2, 895),
    radio(3, "Pixels", 1410, 4), edit(3, 888), spinner(3, 897),
};

constexpr DialogControl hdriControls[] = {
    label(0, "HDR map:"),
    {0, "CustEdit", "", 1334, child | WS_TABSTOP, 4, rowY(1), 180, 10},
    {0x80, nullptr, "Browse", 692, child | WS_TABSTOP | BS_PUSHBUTTON, 188, rowY(1), 48, 10},
    label(2, "Multiplier:"), edit(2, 465), spinner(2, 470),
    label(3, "Horiz. rotation:"), edit(3, 480), spinner(3, 486),
    checkBox(3, "Flip horizontally", 1335, 150),
    label(4, "Vert. rotation:"), edit(4, 482), spinner(4, 488),
    checkBox(4, "Flip vertically", 1336, 150),
    label(5, "Gamma:"), edit(5, 483), spinner(5, 489),
    radio(6, "Angular map", 696, 4), radio(7, "Cubic environment", 698, 4),
    radio(8, "Spherical environment", 700, 4), radio(9, "Mirrored ball", 703, 4),
    radio(10, "Explicit map channel", 705, 4), edit(10, 467), spinner(10, 472),
};

constexpr DialogControl lightMtlControls[] = {
    label(0, "Color:"), swatch(0, 1463), edit(1, 1464), spinner(1, 1465),
    mapButton(0, 1466), checkBox(0, "", 1467, 234),
    checkBox(2, "Emit light on back side", 1130),
    label(3, "Opacity:"), mapButton(3, 1471), checkBox(3, "", 1472, 234),
};

inline constexpr auto bmpFilterTemplate =
    makeDialogResource<dialogTemplateWords("", bmpFilterControls)>(style, width, rowY(6), "", bmpFilterControls);
inline constexpr auto edgesTemplate =
    makeDialogResource<dialogTemplateWords("", edgesControls)>(style, width, rowY(4), "", edgesControls);
inline constexpr auto lightMtlTemplate =
    makeDialogResource<dialogTemplateWords("", lightMtlControls)>(style, 216, 44, "", lightMtlControls);
inline constexpr auto hdriTemplate =
    makeDialogResource<dialogTemplateWords("", hdriControls)>(style, width, rowY(11), "", hdriControls);

constexpr std::pair<int, std::string_view> strings[] = {
    {spinText, "Spin"},
    {edgesParamsText, "KeloEdgesTex params"},
    {pixelWidthText, "pixelWidth"},
    {widthTypeText, "widthType"},
    {colorText, "color"},
    {lightMtlParamsText, "Params"},
    {lightMtlMultiplierText, "multiplier"},
    {lightMtlTexmapText, "texmap"},
    {lightMtlTexmapOnText, "texmap_on"},
    {lightMtlTwoSidedText, "lightMtl_twoSided"},
    {lightMtlOpacityTexmapText, "lightmtl_opacity_texmap"},
    {lightMtlOpacityTexmapOnText, "lightmtl_opacity_texmap_on"},
};

}  // namespace

const std::vector<kwin32::ModuleResource> &mapResources() {
  static const std::vector<kwin32::ModuleResource> resources = [] {
    std::vector<kwin32::ModuleResource> list = {
        {kwin32::resourceTypeDialog, bmpFilterDialog, bmpFilterTemplate.words, sizeof bmpFilterTemplate.words},
        {kwin32::resourceTypeDialog, edgesDialog, edgesTemplate.words, sizeof edgesTemplate.words},
        {kwin32::resourceTypeDialog, hdriDialog, hdriTemplate.words, sizeof hdriTemplate.words},
        {kwin32::resourceTypeDialog, lightMtlDialog, lightMtlTemplate.words, sizeof lightMtlTemplate.words},
    };
    for (const auto &[id, text] : strings)
      list.push_back({kwin32::resourceTypeString, static_cast<WORD>(id), text.data(), static_cast<DWORD>(text.size())});
    return list;
  }();
  return resources;
}

}  // namespace mapresources
