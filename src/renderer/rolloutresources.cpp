#include "renderer/rolloutresources.h"

#include "renderer/rollouttemplates.h"

#include <cstring>

namespace {

namespace pages = rollouttemplates;

template <class Resource>
kwin32::ModuleResource dialog(WORD id, const Resource& resource) {
  return {kwin32::resourceTypeDialog, id, resource.words, sizeof resource.words};
}

// The About picture: a bottom-up 24-bit bitmap with a dark band under each link area, so the
// links read as such on the light background.
const std::vector<BYTE>& aboutPicture() {
  static const std::vector<BYTE> picture = [] {
    constexpr int width = 205, height = 270;
    constexpr int stride = (width * 3 + 3) / 4 * 4;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    std::vector<BYTE> bytes(sizeof header + static_cast<size_t>(stride) * height);
    std::memcpy(bytes.data(), &header, sizeof header);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        BYTE* pixel = bytes.data() + sizeof header + static_cast<size_t>(height - 1 - y) * stride + x * 3;
        bool link = false;
        for (const rollouts::LinkArea& area : rollouts::aboutLinks)
          link = link || (x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height);
        const BYTE shade = link ? 96 : static_cast<BYTE>(160 + y * 90 / height);
        pixel[0] = shade;
        pixel[1] = static_cast<BYTE>(shade - 16);
        pixel[2] = static_cast<BYTE>(shade - 32);
      }
    return bytes;
  }();
  return picture;
}

}  // namespace

const std::vector<kwin32::ModuleResource>& rolloutResources() {
  static const std::vector<kwin32::ModuleResource> resources = [] {
    const auto& table = rollouts::table;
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
    const std::vector<BYTE>& picture = aboutPicture();
    list.push_back({kwin32::resourceTypeBitmap, rollouts::aboutBitmapId, picture.data(),
                    static_cast<DWORD>(picture.size())});
    return list;
  }();
  return resources;
}
