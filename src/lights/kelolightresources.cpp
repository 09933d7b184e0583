/*
 * Builds the list of resources that the area light's rollout and parameter table refer to by
 * number. Constant tables pair ids with texts, and the first request for the list turns them,
 * together with the packed dialog template, into resource entries.
 */
#include "lights/kelolightresources.h"

#include "lights/kelolightdialog.h"

#include <string_view>
#include <utility>

namespace kelolightresources {

namespace {

// A local name's id is this base plus the parameter id, so 30 gives 13630. The type items start at
// 13640, so a parameter id of 40 or above would run into them.
constexpr int localNameBase = 13600;

// Local names by parameter id; the two dome switches 24 and 27 have none.
constexpr std::pair<ParamID, std::string_view> localNames[] = {
    {0, "on"},
    {1, "type"},
    {2, "size0"},
    {3, "size1"},
    {4, "size2"},
    {5, "notUsed"},
    {6, "subdivs"},
    {7, "color"},
    {8, "multiplier"},
    {9, "doubleSided"},
    {10, "invisible"},
    {11, "ignoreNormals"},
    {12, "normalizeColor"},
    {13, "noDecay"},
    {14, "storeWithIrradMap"},
    {15, "notUsed"},
    {16, "skylightPortal"},
    {17, "smoothSurfaceShadows"},
    {18, "texmap"},
    {19, "texmap_on"},
    {20, "texmap_resolution"},
    {21, "dome_emitRadius"},
    {22, "dome_targetRadius"},
    {23, "shadowBias"},
    {25, "affect_diffuse"},
    {26, "affect_specular"},
    {28, "cutoffThreshold"},
    {29, "systemLightingUnits"},
    {30, "affect_reflections"},
};

constexpr std::string_view typeTexts[] = {"Plane", "Dome", "Sphere"};
// The bytes c2 b2 are a superscript two in UTF-8.
constexpr std::string_view unitTexts[] = {"Default (image)", "Luminous power (lm)", "Luminance (lm/m\xc2\xb2/sr)",
                                          "Radiant power (W)", "Radiance (W/m\xc2\xb2/sr)"};

// The length counts bytes without a terminator. The pointer refers to the text itself, which must
// therefore outlive the entry; string literals do.
kwin32::ModuleResource text(int id, std::string_view literal) {
  return {kwin32::resourceTypeString, static_cast<WORD>(id), literal.data(), static_cast<DWORD>(literal.size())};
}

}  // namespace

// A linear search, so ids missing from the table, such as 24, give 0 rather than an unused number.
int localNameId(ParamID id) {
  for (const auto& [param, name] : localNames)
    if (param == id) return localNameBase + id;
  return 0;
}

const std::vector<kwin32::ModuleResource>& resources() {
  // Built once, on the first call; later calls return the same vector, so references to it stay
  // valid.
  static const std::vector<kwin32::ModuleResource> all = [] {
    std::vector<kwin32::ModuleResource> list;
    list.push_back({kwin32::resourceTypeDialog, kelolightdialog::dialogId, kelolightdialog::dialog.words,
                    sizeof kelolightdialog::dialog.words});
    for (const auto& [param, name] : localNames) list.push_back(text(localNameId(param), name));
    // Ids and texts are matched by position and the id array sets the bound, so both arrays must
    // keep the same length and order.
    for (size_t i = 0; i < std::size(typeItems); i++) list.push_back(text(typeItems[i], typeTexts[i]));
    for (size_t i = 0; i < std::size(unitItems); i++) list.push_back(text(unitItems[i], unitTexts[i]));
    return list;
  }();
  return all;
}

}  // namespace kelolightresources
