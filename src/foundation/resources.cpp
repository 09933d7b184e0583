/*
 * Gathers the module's strings, cursor and dialog templates into one table that the platform's
 * resource loaders search. Entries defined here come first, followed by the lists that the light,
 * material, map, rollout and proxy code supply. allResources joins them once, on first use, and
 * the table at the end takes its size and address from that joined list. A new source of resources
 * therefore has to be inserted in allResources to be found.
 */
#include "foundation/resources.h"

#include "displacement/displacementmoddialog.h"
#include "driver/missingfilestemplate.h"
#include "foundation/quilmarexport.h"
#include "lights/kelolightresources.h"
#include "lights/keloshadowdialog.h"
#include "materials/kelomtlresources.h"
#include "materials/mapresources.h"
#include "proxy/keloproxyresources.h"
#include "renderer/nodepropertiestemplates.h"
#include "renderer/presetstemplates.h"
#include "renderer/rolloutresources.h"

#include <windows.h>

#include <string>
#include <iterator>
#include <vector>

namespace {

// Declared as arrays, not pointers, so that sizeof in the table gives the text's length plus its
// terminator. "Spin" has sizeof 5 and is listed with size 4.
const char parametersText[] = "Parameters";
const char notUsedText[] = "notUsed";
const char meshProxyParamsText[] = "MeshProxy params";
const char spinText[] = "Spin";

// A string resource of a literal.
constexpr kwin32::ModuleResource text(WORD id, const char* literal) {
  // Counts the characters without the terminator, as the sizeof - 1 entries do: "amount" gets size
  // 6.
  return {kwin32::resourceTypeString, id, literal, static_cast<DWORD>(std::char_traits<char>::length(literal))};
}

// Width, height and hot spot (the finger tip) of the link cursor.
const WORD linkCursor[] = {32, 32, 6, 0};

// Each entry is type, id, data and size in bytes. Strings leave out their terminator, while the
// cursor and dialogs use the sizeof of the whole array, so their words members must stay arrays:
// the sizeof of a pointer would give the wrong length.
const kwin32::ModuleResource resources[] = {
    {kwin32::resourceTypeString, parametersStringId, parametersText, sizeof parametersText - 1},
    {kwin32::resourceTypeString, notUsedStringId, notUsedText, sizeof notUsedText - 1},
    {kwin32::resourceTypeString, spinStringId, spinText, sizeof spinText - 1},
    {kwin32::resourceTypeString, 1260, meshProxyParamsText, sizeof meshProxyParamsText - 1},
    {kwin32::resourceTypeGroupCursor, linkCursorId, linkCursor, sizeof linkCursor},
    {kwin32::resourceTypeDialog, 147, nodepropertiestemplates::objectDialog.words,
     sizeof nodepropertiestemplates::objectDialog.words},
    {kwin32::resourceTypeDialog, 151, nodepropertiestemplates::lightDialog.words,
     sizeof nodepropertiestemplates::lightDialog.words},
    {kwin32::resourceTypeDialog, displacementmoddialog::templateId, displacementmoddialog::resource.words,
     sizeof displacementmoddialog::resource.words},
    // The displacement modifier's local parameter names.
    text(1571, "amount"), text(1572, "resolution"), text(1573, "texmap"), text(1574, "precision"),
    text(1575, "tightBounds"), text(1576, "shift"), text(1577, "useAverage"), text(1578, "texmap_channel"),
    text(1579, "waterLevel_on"), text(1580, "waterLevel_value"), text(1581, "filterMap"), text(1582, "type"),
    text(1583, "maxSubdivs"), text(1584, "useObjectMtl"), text(1585, "keepContinuity"), text(1586, "edgeThresh"),
    text(1587, "minSubdivs"), text(1588, "edgeLength"), text(1589, "tightBounds3d"), text(1590, "viewDependent"),
    text(1591, "relativeToBBox"), text(1624, "filterBlur"),
    {kwin32::resourceTypeDialog, missingfilestemplate::dialogId, missingfilestemplate::dialog.words,
     sizeof missingfilestemplate::dialog.words},
    {kwin32::resourceTypeDialog, presetstemplates::presetsDialogId, presetstemplates::presetsDialog.words,
     sizeof presetstemplates::presetsDialog.words},
    {kwin32::resourceTypeDialog, presetstemplates::presetsFileDialogId, presetstemplates::presetsFileDialog.words,
     sizeof presetstemplates::presetsFileDialog.words},
    {kwin32::resourceTypeDialog, shadowDialogId, keloshadowdialog::dialog.words, sizeof keloshadowdialog::dialog.words},
};

const std::vector<kwin32::ModuleResource> &allResources() {
  // A function-local static is built on the first call, so the list is complete whenever the table
  // below asks for it, and the language makes that first build happen once even with several
  // threads.
  static const std::vector<kwin32::ModuleResource> all = [] {
    std::vector<kwin32::ModuleResource> list(std::begin(resources), std::end(resources));
    // The source list is only read; insert copies its entries to the end of the joined list, so
    // their order within the source is kept.
    const std::vector<kwin32::ModuleResource> &light = kelolightresources::resources();
    list.insert(list.end(), light.begin(), light.end());
    const std::vector<kwin32::ModuleResource> &material = keloMtlResources();
    list.insert(list.end(), material.begin(), material.end());
    const std::vector<kwin32::ModuleResource> &maps = mapresources::mapResources();
    list.insert(list.end(), maps.begin(), maps.end());
    const std::vector<kwin32::ModuleResource> &rollouts = rolloutResources();
    list.insert(list.end(), rollouts.begin(), rollouts.end());
    const std::vector<kwin32::ModuleResource> &proxy = keloproxyresources::resources();
    list.insert(list.end(), proxy.begin(), proxy.end());
    return list;
  }();
  // The table below keeps the pointer from data(), so this vector must not grow or shrink after it
  // is built; const enforces that.
  return all;
}

} // namespace

// The module's resources, found by the platform's resource loaders through the module handle.
KWIN32_MODULE_RESOURCE_TABLE = {
    static_cast<int>(allResources().size()), allResources().data()};
