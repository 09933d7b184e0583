/*
 * Builds one list of the material's dialogs, browser bitmaps and strings on the first call and
 * returns that same list afterwards.
 */
#include "materials/kelomtlresources.h"

#include "materials/browsericons.h"
#include "materials/kelomtldesc.h"
#include "materials/kelomtldialogs.h"

const std::vector<kwin32::ModuleResource> &keloMtlResources() {
  static const std::vector<kwin32::ModuleResource> resources = [] {
    std::vector<kwin32::ModuleResource> list;
    // Takes the size of the template's word array in bytes, not in words, so words must remain a
    // true array for sizeof to work.
    auto dialog = [&list](WORD id, const auto &resource) {
      list.push_back({kwin32::resourceTypeDialog, id, resource.words, sizeof resource.words});
    };
    dialog(134, kelomtldialogs::basicDialog);
    dialog(1310, kelomtldialogs::brdfDialog);
    dialog(1311, kelomtldialogs::optionsDialog);
    dialog(1312, kelomtldialogs::mapsDialog);
    dialog(1313, kelomtldialogs::reflectDialog);
    dialog(1314, kelomtldialogs::refractDialog);
    for (auto [id, data] : {std::pair{browsericons::imageId, &browsericons::imageBitmap()},
                            std::pair{browsericons::maskId, &browsericons::maskBitmap()}})
      list.push_back({kwin32::resourceTypeBitmap, static_cast<WORD>(id), data->data(), static_cast<DWORD>(data->size())});
    // The length is text.size(), so the terminating null is not counted.
    for (const auto &[id, text] : kelomtl::keloMtlStrings())
      list.push_back({kwin32::resourceTypeString, static_cast<WORD>(id), text.data(), static_cast<DWORD>(text.size())});
    return list;
  }();
  return resources;
}
