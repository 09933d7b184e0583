/*
 * Runs the two modal preset dialogs and passes what the user entered to the presets functions. The
 * main dialog stores only the renderer pointer, in its window's user slot. The name, the roll-up
 * mask and the presets path are read afresh for each load or save, so a file set by the chooser or
 * by the return to the default counts from the next click. After such a change, and after a save,
 * the path label and the names are filled again.
 */
#include "renderer/presetsdialog.h"

#include "foundation/errorchain.h"
#include "foundation/moduleinstance.h"
#include "host/coreinterface.h"
#include "renderer/presets.h"
#include "renderer/presetstemplates.h"

#include <string>
#include <vector>

namespace {

namespace ids = presetstemplates;

// Room of a preset name or a path, terminator included.
constexpr int textRoom = 512;

// Null until WM_INITDIALOG has stored the creation parameter; some messages reach a dialog
// procedure before that one.
KRender* rendererOf(HWND dialog) { return reinterpret_cast<KRender*>(GetWindowLongPtrA(dialog, DWLP_USER)); }

// Text longer than 511 characters is cut to fit; the buffer starts empty, so a control without
// text gives an empty string.
std::string itemText(HWND dialog, int id) {
  char text[textRoom] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

std::string errorText(const ErrorChain& chain) {
  char text[2048] = "";
  chain.getText(text, sizeof text);
  return text;
}

void showError(HWND owner, const char* heading, const ErrorChain& chain) {
  const std::string message = std::string(heading) + "\n" + errorText(chain);
  MessageBoxA(owner, message.c_str(), "Kelo error", MB_OK | MB_ICONERROR);
}

// The path label and the names of the current presets file.
void showPresetsFile(HWND dialog) {
  const std::string path = presetsFilePath();
  SetDlgItemTextA(dialog, ids::pathId, path.c_str());
  HWND names = GetDlgItem(dialog, ids::namesId);
  // Without the reset, a refill would add the names a second time. It also clears the edit field
  // of the combo box, so a typed name is gone after a save.
  SendMessageA(names, CB_RESETCONTENT, 0, 0);
  for (const std::string& name : presetNames(path.c_str()))
    SendMessageA(names, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
}

void fillRollups(HWND dialog, KRender* renderer) {
  HWND list = GetDlgItem(dialog, ids::rollupsId);
  for (const auto& [number, name] : presetRollups(renderer)) {
    const LRESULT item = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    // The roll-up number travels with the item because the list position cannot replace it:
    // positions start at 0 and the "about" block leaves a gap in the numbers.
    SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(item), number);
  }
  // Index -1 addresses every item, so all roll-ups start selected.
  SendMessageA(list, LB_SETSEL, TRUE, -1);
}

// Bit number - 1 for each selected roll-up.
unsigned selectedMask(HWND dialog) {
  HWND list = GetDlgItem(dialog, ids::rollupsId);
  unsigned mask = 0;
  const int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; i++) {
    if (SendMessageA(list, LB_GETSEL, i, 0) <= 0) continue;
    const LRESULT number = SendMessageA(list, LB_GETITEMDATA, i, 0);
    // Numbers outside 1 to 32 have no bit in the mask, and shifting by 32 or more would be
    // undefined. Roll-ups 1 and 3 selected give 1 | 4 = 5.
    if (number >= 1 && number <= 32) mask |= 1u << (number - 1);
  }
  return mask;
}

void load(HWND dialog) {
  // The temporary strings live until the whole call has returned, so the c_str pointers stay valid
  // throughout it.
  loadPreset(presetsFilePath().c_str(), itemText(dialog, ids::namesId).c_str(), selectedMask(dialog),
             rendererOf(dialog));
}

void save(HWND dialog) {
  const ErrorChain result = savePreset(presetsFilePath().c_str(), itemText(dialog, ids::namesId).c_str(),
                                       selectedMask(dialog), rendererOf(dialog));
  if (!result.isEmpty()) showError(GetCOREInterface()->GetMainHWnd(), "Could not save preset:", result);
  // Also needed after an error: a chain that only names left-out lines still means the preset was
  // saved.
  showPresetsFile(dialog);
}

void backToDefault(HWND dialog) {
  if (MessageBoxA(dialog, "Are you sure you want to set the presets file to the default one?", "Kelo presets",
                  MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // Removes only the pointer file; the presets file in use until now keeps its contents.
  setPresetsFile(nullptr);
  showPresetsFile(dialog);
}

}  // namespace

// Only the pointer is kept, so the renderer must outlive the dialog.
INT_PTR showPresetsDialog(KRender* renderer, HWND parent) {
  return DialogBoxParamA(moduleInstance(), MAKEINTRESOURCEA(ids::presetsDialogId), parent, presetsDialogProc,
                         reinterpret_cast<LPARAM>(renderer));
}

INT_PTR CALLBACK presetsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // Must come before the fill below, which gets the renderer back from this slot.
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      showPresetsFile(dialog);
      // With a null renderer the roll-up list stays empty and loading and saving do nothing, while
      // choosing a file and going back to the default still work.
      if (KRender* renderer = rendererOf(dialog)) fillRollups(dialog, renderer);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const bool haveRenderer = rendererOf(dialog) != nullptr;
      if (id == ids::loadId && haveRenderer) {
        load(dialog);
      } else if (id == ids::namesId && HIWORD(wParam) == CBN_DBLCLK && haveRenderer) {
        load(dialog);
        EndDialog(dialog, ids::closeId);
      } else if (id == ids::saveId && haveRenderer) {
        save(dialog);
      } else if (id == ids::chooseId) {
        if (showPresetsFileDialog(dialog) == IDOK) showPresetsFile(dialog);
      } else if (id == ids::defaultId) {
        backToDefault(dialog);
      } else if (id == ids::closeId) {
        EndDialog(dialog, ids::closeId);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

INT_PTR showPresetsFileDialog(HWND parent) {
  return DialogBoxParamA(moduleInstance(), MAKEINTRESOURCEA(ids::presetsFileDialogId), parent,
                         presetsFileDialogProc, 0);
}

INT_PTR CALLBACK presetsFileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, ids::fileNameId, presetsFilePath().c_str());
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDOK) {
        const ErrorChain result = setPresetsFile(itemText(dialog, ids::fileNameId).c_str());
        if (result.isEmpty())
          EndDialog(dialog, IDOK);
        else
          showError(dialog, "Could not set the presets file name:", result);
      } else if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}
