#include "proxy/keloproxyresources.h"

#include "foundation/dialogresource.h"

#include <string_view>

namespace keloproxyresources {

namespace {

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
constexpr WORD noId = 0xFFFF;

constexpr char title[] = "";
constexpr DialogControl controls[] = {
    {0x82, nullptr, "Mesh file:", noId, child | SS_LEFT, 4, 6, 50, 8},
    {0x80, nullptr, "Browse", browseButton, child | WS_TABSTOP | BS_PUSHBUTTON, 64, 4, 40, 12},
    {0, "CustEdit", "", fileNameEdit, child | WS_TABSTOP, 4, 20, 100, 10},
    {0x80, nullptr, "Display", noId, child | BS_GROUPBOX, 4, 34, 100, 36},
    {0x80, nullptr, "bounding box", boxRadio, child | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 10, 44, 90, 10},
    {0x80, nullptr, "preview from file", previewRadio, child | BS_AUTORADIOBUTTON, 10, 56, 90, 10},
};

constexpr DialogFont font{8, "MS Sans Serif"};
constexpr auto dialog =
    makeDialogResource<dialogTemplateWords(title, controls, font)>(child, 108, 74, title, controls, font);

kwin32::ModuleResource text(int id, std::string_view literal) {
  return {kwin32::resourceTypeString, static_cast<WORD>(id), literal.data(), static_cast<DWORD>(literal.size())};
}

}  // namespace

const std::vector<kwin32::ModuleResource>& resources() {
  static const std::vector<kwin32::ModuleResource> all = {
      {kwin32::resourceTypeDialog, rolloutId, dialog.words, sizeof dialog.words},
      text(fileNameString, "fileName"),
      text(displayString, "display"),
  };
  return all;
}

}  // namespace keloproxyresources
