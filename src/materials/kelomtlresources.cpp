#include "materials/kelomtlresources.h"

#include "materials/kelomtldesc.h"

const std::vector<kwin32::ModuleResource> &keloMtlResources() {
  static const std::vector<kwin32::ModuleResource> resources = [] {
    std::vector<kwin32::ModuleResource> list;
    for (const auto &[id, text] : kelomtl::keloMtlStrings())
      list.push_back({kwin32::resourceTypeString, static_cast<WORD>(id), text.data(), static_cast<DWORD>(text.size())});
    return list;
  }();
  return resources;
}
