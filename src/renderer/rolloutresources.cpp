/*
 * Builds, on first use, the list of module resources behind the rollout pages: one dialog entry
 * per page template and a bitmap for the About page. The template ids come from the rollout table
 * and the data from the compiled-in templates, while the bitmap is drawn by code. Both the list
 * and the picture are function statics, so later calls return the same objects.
 */
#include "renderer/rolloutresources.h"

#include "foundation/dibresource.h"
#include "renderer/rollouttemplates.h"


namespace {

namespace pages = rollouttemplates;

// Resource's words member must be a real array: sizeof then gives its length in bytes, where a
// pointer would give just the pointer's size.
template <class Resource>
kwin32::ModuleResource dialog(WORD id, const Resource& resource) {
  return {kwin32::resourceTypeDialog, id, resource.words, sizeof resource.words};
}

// The About picture: a light gradient with a dark band under each link area, so the links read
// as such.
const std::vector<uint8_t>& aboutPicture() {
  // Static because the resource entry takes the address of these bytes, which must outlive the
  // call.
  static const std::vector<uint8_t> picture = makeDibResource(205, 270, [](int x, int y) -> COLORREF {
    for (const rollouts::LinkArea& area : rollouts::aboutLinks)
      if (x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height) return RGB(64, 80, 96);
    // Brightens by one step every three rows, from 160 at y = 0 to 249 at y = 269, so no channel
    // passes 255.
    const int shade = 160 + y / 3;
    return RGB(shade - 32, shade - 16, shade);
  });
  return picture;
}

}  // namespace

const std::vector<kwin32::ModuleResource>& rolloutResources() {
  static const std::vector<kwin32::ModuleResource> resources = [] {
    const auto& table = rollouts::table;
    // Each entry names its page twice, for the id and for the template. A mismatched pair would
    // open one page's controls under another page's id.
    std::vector<kwin32::ModuleResource> list = {
        dialog(table[rollouts::frameBuffer].templateId, pages::frameBuffer),
        dialog(table[rollouts::globalSwitches].templateId, pages::globalSwitches),
        dialog(table[rollouts::imageSampler].templateId, pages::imageSampler),
        dialog(table[rollouts::gi].templateId, pages::gi),
        dialog(table[rollouts::irradianceMap].templateId, pages::irradianceMap),
        dialog(table[rollouts::photonMap].templateId, pages::photonMap),
        dialog(table[rollouts::caustics].templateId, pages::caustics),
        dialog(table[rollouts::environment].templateId, pages::environment),
        dialog(table[rollouts::qmcSampler].templateId, pages::qmcSampler),
        dialog(table[rollouts::colorMapping].templateId, pages::colorMapping),
        dialog(table[rollouts::camera].templateId, pages::camera),
        dialog(table[rollouts::displacement].templateId, pages::displacement),
        dialog(table[rollouts::system].templateId, pages::system),
        dialog(table[rollouts::qmcGI].templateId, pages::qmcGI),
        dialog(table[rollouts::lightCache].templateId, pages::lightCache),
        dialog(table[rollouts::fixedSampler].templateId, pages::fixedSampler),
        dialog(table[rollouts::adaptiveQMCSampler].templateId, pages::adaptiveQMCSampler),
        dialog(table[rollouts::adaptiveSubdivisionSampler].templateId, pages::adaptiveSubdivisionSampler),
        dialog(rollouts::about.templateId, pages::about),
    };
    // Must stay a reference: data() of a local copy would dangle once this lambda returns.
    const std::vector<uint8_t>& picture = aboutPicture();
    list.push_back({kwin32::resourceTypeBitmap, rollouts::aboutBitmapId, picture.data(),
                    static_cast<DWORD>(picture.size())});
    return list;
  }();
  return resources;
}
