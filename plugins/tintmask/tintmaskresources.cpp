/*
 * Lays out the module's strings and its about dialog as compile-time constants and lists them in
 * one table, keyed by type and id, for the resource loaders.
 */
#include "tintmaskresources.h"

#include "foundation/dialogresource.h"

#include <windows.h>

#include <iterator>
#include <string>

namespace {

// The size counts characters without the terminating zero, so "TintMask" gives 8.
constexpr kwin32::ModuleResource text(WORD id, const char* literal) {
  return {kwin32::resourceTypeString, id, literal, static_cast<DWORD>(std::char_traits<char>::length(literal))};
}

constexpr char aboutTitle[] = "";
constexpr DialogControl aboutControls[] = {
    {0x82, nullptr, "TintMask: ID mattes for the Kelo renderer, by the Kelo developers.", 0xFFFF,
     WS_CHILD | WS_VISIBLE | SS_LEFT, 7, 7, 267, 89},
};
// The template argument sizes the word array from the same title and controls that fill it, so
// both places must name the same ones.
constexpr auto aboutDialog = makeDialogResource<dialogTemplateWords(aboutTitle, aboutControls)>(
    WS_CHILD | WS_VISIBLE, 281, 103, aboutTitle, aboutControls);

constexpr kwin32::ModuleResource resources[] = {
    text(tintmask::descriptionStringId, "TintMask"),
    text(tintmask::gbufOnStringId, "GBuf ON"),
    text(tintmask::gbufIdStringId, "GBuf ID"),
    text(tintmask::isMatIdStringId, "isMATID"),
    {kwin32::resourceTypeDialog, tintmask::aboutDialogId, aboutDialog.words, sizeof aboutDialog.words},
};

}  // namespace

// The module's strings and dialog, found by the platform's resource loaders through the module
// handle.
KWIN32_MODULE_RESOURCE_TABLE = {
    static_cast<int>(std::size(resources)), resources};
