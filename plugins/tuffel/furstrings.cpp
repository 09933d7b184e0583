/*
 * Builds the module's resource table as constant data and looks up strings in it. Two helpers turn
 * a literal or a dialog template into an entry of type, id, data pointer and byte count, and
 * furString searches those entries.
 */
#include "furstrings.h"

#include "furdialogs.h"

#include <windows.h>

#include <iterator>
#include <string>

namespace fur {
namespace {

// The length leaves out the terminating zero, so "gravity" is entered with 7. The entry points at
// the literal itself.
constexpr kwin32::ModuleResource text(WORD id, const char *literal) {
  return {kwin32::resourceTypeString, id, literal, static_cast<DWORD>(std::char_traits<char>::length(literal))};
}

// The size is in bytes, not in words. The entry keeps only the address of the words, so the
// template must live as long as the table.
template <size_t Words>
constexpr kwin32::ModuleResource dialog(int id, const DialogResource<Words> &resource) {
  return {kwin32::resourceTypeDialog, static_cast<WORD>(id), resource.words, sizeof resource.words};
}

}  // namespace

// String 39 lacks its first letter: the host shows the preview cap under that name.
const kwin32::ModuleResource furResources[] = {
    text(1, "Fur plug-in for Kelo"), text(2, "Parameters"), text(3, "sourceNode"), text(4, "numKnots"),
    text(5, "numSides"), text(6, "radius"), text(7, "gravity"), text(8, "length"), text(9, "lengthVar"),
    text(10, "distribution"), text(11, "perFace"), text(12, "perArea"), text(13, "thicknessVar"),
    text(14, "gravityVar"), text(15, "directionVar"), text(16, "placement"), text(17, "materialID"),
    text(18, "referenceFrame"), text(19, "generateWcoord"), text(20, "wChannel"), text(21, "flatNormals"),
    text(22, "Maps"), text(23, "map_length_on"), text(24, "map_length"), text(25, "map_direction_on"),
    text(26, "map_direction"), text(27, "map_bend_on"), text(28, "map_bend"), text(29, "bend"),
    text(30, "map_gravity_on"), text(31, "map_gravity"), text(32, "map_base_chan"), text(33, "map_density_on"),
    text(34, "map_density"), text(35, "map_thickness_on"), text(36, "map_thickness"),
    text(37, "Viewport display"), text(38, "viewport_preview"), text(39, "iewport_maxHairs"),
    text(40, "viewport_autoUpdate"), text(41, "map_initialDirection_on"), text(42, "map_initialDirection"),
    dialog(furdialogs::paramsDialogId, furdialogs::paramsDialog),
    dialog(furdialogs::mapsDialogId, furdialogs::mapsDialog),
    dialog(furdialogs::displayDialogId, furdialogs::displayDialog),
};
// 42 strings and 3 dialogs make 45; a new entry needs furResourceCount raised with it.
static_assert(std::size(furResources) == furResourceCount);

// The type is compared as well, because dialog entries use the same id field and their data is not
// text.
const char *furString(int id) {
  for (const kwin32::ModuleResource &entry : furResources)
    if (entry.type == kwin32::resourceTypeString && entry.id == id) return static_cast<const char *>(entry.data);
  return nullptr;
}

}  // namespace fur
