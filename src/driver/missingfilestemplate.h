// The template of the "Missing files" dialog, resource 1023: the list of referrers and files with
// its two column labels, the check box and the three buttons along the bottom.
#pragma once

#include "foundation/dialogresource.h"

namespace missingfilestemplate {

constexpr WORD dialogId = 1023;
constexpr WORD continueId = IDOK;
constexpr WORD cancelId = IDCANCEL;
constexpr WORD listId = 1064;
constexpr WORD checkAgainId = 1066;
constexpr WORD copyId = 7;

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
constexpr WORD noId = 0xFFFF;
constexpr const char title[] = "Missing files";
constexpr DialogFont font{8, "MS Sans Serif"};
constexpr DialogControl controls[] = {
    {0x80, nullptr, "Continue", continueId, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 194, 165, 55, 14},
    {0x80, nullptr, "Cancel render", cancelId, child | WS_TABSTOP | BS_PUSHBUTTON, 260, 165, 55, 14},
    {0x83, nullptr, "", listId,
     child | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | WS_BORDER | LBS_SORT | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT, 3,
     12, 529, 147},
    {0x82, nullptr, "Referrer", noId, child | SS_LEFT, 1, 1, 75, 8},
    {0x82, nullptr, "File name", noId, child | SS_LEFT, 149, 1, 75, 8},
    {0x80, nullptr, "Check for missing files in the future", checkAgainId, child | WS_TABSTOP | BS_AUTOCHECKBOX, 3, 168,
     152, 9},
    {0x80, nullptr, "Copy list to clipboard", copyId, child | WS_TABSTOP | BS_PUSHBUTTON, 448, 165, 82, 14},
};

inline constexpr auto dialog = makeDialogResource<dialogTemplateWords(title, controls, font)>(
    WS_POPUP | WS_CAPTION | DS_MODALFRAME, 537, 183, title, controls, font);

}  // namespace missingfilestemplate
