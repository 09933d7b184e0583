#include "foundation/resources.h"

#include "foundation/quilmarexport.h"
#include "materials/kelomtlresources.h"
#include "materials/mapresources.h"
#include "renderer/nodepropertiestemplates.h"

#include <windows.h>

#include <iterator>
#include <vector>

namespace {

const char parametersText[] = "Parameters";
const char notUsedText[] = "notUsed";
const char meshProxyParamsText[] = "MeshProxy params";

// Width, height and hot spot (the finger tip) of the link cursor.
const WORD linkCursor[] = {32, 32, 6, 0};

const kwin32::ModuleResource resources[] = {
    {kwin32::resourceTypeString, 67, parametersText, sizeof parametersText - 1},
    {kwin32::resourceTypeString, 73, notUsedText, sizeof notUsedText - 1},
    {kwin32::resourceTypeString, 1260, meshProxyParamsText, sizeof meshProxyParamsText - 1},
    {kwin32::resourceTypeGroupCursor, linkCursorId, linkCursor, sizeof linkCursor},
    {kwin32::resourceTypeDialog, 147, nodepropertiestemplates::objectDialog.words,
     sizeof nodepropertiestemplates::objectDialog.words},
    {kwin32::resourceTypeDialog, 151, nodepropertiestemplates::lightDialog.words,
     sizeof nodepropertiestemplates::lightDialog.words},
};

const std::vector<kwin32::ModuleResource> &allResources() {
  static const std::vector<kwin32::ModuleResource> all = [] {
    std::vector<kwin32::ModuleResource> list(std::begin(resources), std::end(resources));
    const std::vector<kwin32::ModuleResource> &material = keloMtlResources();
    list.insert(list.end(), material.begin(), material.end());
    const std::vector<kwin32::ModuleResource> &maps = mapresources::mapResources();
    list.insert(list.end(), maps.begin(), maps.end());
    return list;
  }();
  return all;
}

} // namespace

// The module's resources, found by the platform's resource loaders through the module handle.
extern "C" QUILMAR_EXPORT const kwin32::ModuleResourceTable kwin32ModuleResources = {
    static_cast<int>(allResources().size()), allResources().data()};
