/*
 * Builds the rollout and the export dialog as constant dialog templates and lists them, with two
 * parameter names, as module resources. Each control table goes to the template helpers twice, to
 * size the word array and to fill it, so both uses must name the same title, controls and font.
 * The list is given the addresses of these constants, which last as long as the module.
 */
#include "proxy/keloproxyresources.h"

#include "foundation/dialogresource.h"

#include <string_view>

namespace keloproxyresources {

namespace {

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
constexpr WORD noId = 0xFFFF;

constexpr char title[] = "";
// The first number is the system's class atom: 0x80 a button, 0x81 an edit box, 0x82 static text;
// with 0 the class goes by the name beside it. WS_GROUP on the first radio button opens the group
// that also holds the second, so checking one clears the other.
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

constexpr char exportTitle[] = "Kelo mesh export";
constexpr DWORD autoScrollEdit = child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// The radio group runs from exportSingleRadio past the file controls to exportMultipleRadio and
// ends at the WS_GROUP of exportProxiesCheck, so the row order keeps the two choices exclusive.
constexpr DialogControl exportControls[] = {
    {0x82, nullptr, "Folder:", exportFolderLabel, child | SS_LEFT, 7, 9, 24, 8},
    {0x81, nullptr, "", exportFolderEdit, autoScrollEdit, 34, 7, 150, 12},
    {0x80, nullptr, "Browse", exportFolderBrowse, child | WS_TABSTOP | BS_PUSHBUTTON, 188, 6, 41, 14},
    {0x82, nullptr, "", noId, child | SS_ETCHEDHORZ, 7, 25, 222, 1},
    {0x80, nullptr, "Export as a single file", exportSingleRadio,
     child | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 7, 31, 150, 10},
    {0x82, nullptr, "File:", exportFileLabel, child | SS_LEFT, 19, 46, 16, 8},
    {0x81, nullptr, "", exportFileEdit, autoScrollEdit, 38, 44, 146, 12},
    {0x80, nullptr, "Browse", exportFileBrowse, child | WS_TABSTOP | BS_PUSHBUTTON, 188, 43, 41, 14},
    {0x80, nullptr, "Export as multiple files", exportMultipleRadio, child | BS_AUTORADIOBUTTON, 7, 61, 150, 10},
    {0x82, nullptr, "", noId, child | SS_ETCHEDHORZ, 7, 76, 222, 1},
    {0x80, nullptr, "Automatically create proxies", exportProxiesCheck,
     child | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 7, 82, 150, 10},
    {0x80, nullptr, "OK", exportOk, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 125, 100, 50, 14},
    {0x80, nullptr, "Cancel", exportCancel, child | WS_TABSTOP | BS_PUSHBUTTON, 179, 100, 50, 14},
};
// The rightmost buttons end at 188 + 41 = 229 and the bottom row at 100 + 14 = 114, which leaves 7
// units of margin in 236 by 121.
constexpr auto exportDialog = makeDialogResource<dialogTemplateWords(exportTitle, exportControls, font)>(
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 236, 121, exportTitle, exportControls, font);

// The size leaves out the terminator: "fileName" gives 8 bytes.
kwin32::ModuleResource text(int id, std::string_view literal) {
  return {kwin32::resourceTypeString, static_cast<WORD>(id), literal.data(), static_cast<DWORD>(literal.size())};
}

}  // namespace

const std::vector<kwin32::ModuleResource>& resources() {
  static const std::vector<kwin32::ModuleResource> all = {
      {kwin32::resourceTypeDialog, rolloutId, dialog.words, sizeof dialog.words},
      {kwin32::resourceTypeDialog, exportDialogId, exportDialog.words, sizeof exportDialog.words},
      text(fileNameString, "fileName"),
      text(displayString, "display"),
  };
  return all;
}

}  // namespace keloproxyresources
