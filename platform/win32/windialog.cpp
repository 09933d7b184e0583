/*
 * Creates dialogs from templates and runs modal ones to their end without a user. Each creation
 * call reads its template and passes it to createDialog, which makes the window and its controls
 * and then sends WM_INITDIALOG to the dialog's procedure; runModal wraps this with a script that
 * stands in for the user. EndDialog only marks a modal dialog as ended, and runModal then collects
 * the result and destroys the window. Scripts, records, modal states and fonts share one mutex,
 * which must be free whenever a procedure or script runs.
 */
#include "windialog.h"

#include "wincontrols.h"
#include "windialogtemplate.h"
#include "winerror.h"
#include "wingdi.h"
#include "wingdidata.h"
#include "winglobal.h"
#include "winhooks.h"
#include "winmessage.h"
#include "winmodule.h"
#include "winwindow.h"
#include "winwindowdata.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// A window has an entry of this kind from its creation until runModal has read the result;
// modeless dialogs have none.
struct ModalState {
  bool ended = false;
  INT_PTR result = IDCANCEL;
};

struct Scripts {
  std::map<std::string, kwin32::hooks::DialogScript> byCaption;
  std::map<int, kwin32::hooks::DialogScript> byResource;
  std::vector<kwin32::hooks::DialogRecord> records;
  std::map<HWND, ModalState> modal;
  std::map<HWND, std::pair<LOGFONTA, HFONT>> fonts;  // until the dialog goes
};

std::mutex& dialogMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Used only while dialogMutex is held. That mutex is not recursive, and both EndDialog and
// DefDlgProcA take it.
Scripts& scripts() {
  static auto* state = new Scripts;
  return *state;
}

const char dialogClassName[] = "#32770";

// The font that a dialog's template names, as a logical font: its point size at 96 dots per inch.
LOGFONTA dialogFont(const kwin32::DialogTemplate& dialog) {
  LOGFONTA font = kwin32::logicalFont(nullptr);
  if (dialog.style & DS_SETFONT) {
    // A negative height asks for character height without internal leading. 8 points give 8 * 96 /
    // 72 = 10.67, rounded to 11, so lfHeight is -11.
    font.lfHeight = -MulDiv(dialog.pointSize, 96, 72);
    font.lfWeight = dialog.weight ? dialog.weight : FW_NORMAL;
    font.lfItalic = dialog.italic;
    std::strncpy(font.lfFaceName, dialog.face.c_str(), LF_FACESIZE - 1);
  }
  return font;
}

// Template units are quarters of the average character width and eighths of the font height. The
// far edges are converted from x + cx and y + cy, so items that touch in the template also touch
// in pixels. With a width of 6, x = 3 and cx = 3 give the edges 5 and 9, while converting cx alone
// would give 5 and end at 10.
RECT toPixels(const TEXTMETRICA& metrics, short x, short y, short cx, short cy) {
  return RECT{MulDiv(x, metrics.tmAveCharWidth, 4), MulDiv(y, metrics.tmHeight, 8),
              MulDiv(x + cx, metrics.tmAveCharWidth, 4), MulDiv(y + cy, metrics.tmHeight, 8)};
}

// A modal dialog is one before WM_INITDIALOG, so its procedure may end it there already.
HWND createDialog(HINSTANCE instance, const kwin32::DialogTemplate& dialog, HWND parent, DLGPROC procedure,
                  LPARAM param, bool modal = false) {
  kwin32::registerStandardClasses();
  LOGFONTA logical = dialogFont(dialog);
  TEXTMETRICA metrics = kwin32::fontMetrics(logical);
  RECT area = toPixels(metrics, dialog.x, dialog.y, dialog.cx, dialog.cy);
  const char* className = dialog.className.empty() ? dialogClassName : dialog.className.c_str();
  // Created hidden, so that the dialog appears only once its controls exist and WM_INITDIALOG has
  // been handled.
  HWND window = CreateWindowExA(dialog.exStyle, className, dialog.title.c_str(), dialog.style & ~WS_VISIBLE,
                                area.left, area.top, area.right - area.left, area.bottom - area.top, parent,
                                nullptr, instance, nullptr);
  if (window == nullptr) return nullptr;
  // Set after creation, so messages sent while the window is being created do not reach the
  // procedure; DefDlgProcA copes with a null one.
  SetWindowLongPtrA(window, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
  HFONT font = CreateFontIndirectA(&logical);
  {
    std::lock_guard<std::mutex> lock(dialogMutex());
    // DefDlgProcA deletes this font at WM_NCDESTROY, and MapDialogRect measures with the logical
    // font kept beside it.
    scripts().fonts[window] = {logical, font};
    if (modal) scripts().modal[window];
  }
  HWND firstTabStop = nullptr;
  for (const kwin32::DialogItem& item : dialog.items) {
    RECT r = toPixels(metrics, item.x, item.y, item.cx, item.cy);
    HWND control = CreateWindowExA(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD,
                                   r.left, r.top, r.right - r.left, r.bottom - r.top, window,
                                   reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(item.id)), instance, nullptr);
    // One control that cannot be made fails the whole dialog. The window is destroyed before the
    // lock is taken, because WM_NCDESTROY handling takes the same mutex.
    if (control == nullptr) {
      DestroyWindow(window);
      std::lock_guard<std::mutex> lock(dialogMutex());
      scripts().modal.erase(window);
      return nullptr;
    }
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (firstTabStop == nullptr && (item.style & WS_TABSTOP)) firstTabStop = control;
  }
  // TRUE asks for the default focus, the first item in template order with WS_TABSTOP; FALSE
  // leaves the focus where the procedure put it.
  if (procedure(window, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), param) && firstTabStop)
    SetFocus(firstTabStop);
  if (dialog.style & WS_VISIBLE) ShowWindow(window, SW_SHOW);
  return window;
}

// Only integer resource names are looked up; a text name fails with ERROR_RESOURCE_NAME_NOT_FOUND.
bool readTemplate(HINSTANCE instance, LPCSTR name, kwin32::DialogTemplate& dialog) {
  if (!IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  const kwin32::ModuleResource* resource = kwin32::findModuleResource(
      instance, kwin32::resourceTypeDialog, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
  if (resource == nullptr) return false;
  if (!kwin32::parseDialogTemplate(resource->data, resource->size, dialog)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

bool readTemplate(LPCDLGTEMPLATEA data, kwin32::DialogTemplate& dialog) {
  size_t bytes = 0;
  if (data == nullptr) return false;
  // When no block size is known, the bound is the rest of the address space; subtracting the
  // address keeps data + bytes from wrapping.
  if (!kwin32::globalBytesFrom(data, bytes)) bytes = SIZE_MAX - reinterpret_cast<ULONG_PTR>(data);
  if (!kwin32::parseDialogTemplate(data, bytes, dialog)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Empties the queue and returns instead of waiting for more messages.
void pumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Posted again for the program's own message loop. The return matters, since the next peek
      // would fetch the same WM_QUIT again.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    DispatchMessageA(&message);
  }
}

// Also true for a window without a modal entry, such as a modeless dialog or one that runModal has
// finished with.
bool hasEnded(HWND window) {
  std::lock_guard<std::mutex> lock(dialogMutex());
  auto it = scripts().modal.find(window);
  return it == scripts().modal.end() || it->second.ended;
}

INT_PTR runModal(HINSTANCE instance, const kwin32::DialogTemplate& dialog, int resourceId, HWND owner,
                 DLGPROC procedure, LPARAM param) {
  // Remembered so that an owner that was already disabled stays disabled afterwards.
  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  kwin32::DialogTemplate shown = dialog;
  // A modal dialog is shown even when its template lacks WS_VISIBLE; the caller's template stays
  // unchanged.
  shown.style |= WS_VISIBLE;
  HWND window = createDialog(instance, shown, owner, procedure, param, true);
  if (window == nullptr) {
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    return -1;
  }
  kwin32::hooks::DialogScript script;
  {
    std::lock_guard<std::mutex> lock(dialogMutex());
    auto byId = scripts().byResource.find(resourceId);
    auto byCaption = scripts().byCaption.find(dialog.title);
    // A script for the resource id wins over one for the caption. Id 0 marks a template given in
    // memory, which only its caption can match.
    if (resourceId != 0 && byId != scripts().byResource.end()) script = byId->second;
    else if (byCaption != scripts().byCaption.end()) script = byCaption->second;
  }
  // The script is a copy and runs without the lock, so it may end the dialog or set other scripts.
  // It is skipped when WM_INITDIALOG already ended the dialog.
  if (script && !hasEnded(window)) script(window);
  pumpMessages();
  // What a user who closes the dialog with Escape does: the procedure hears IDCANCEL.
  if (!hasEnded(window) && IsWindow(window)) {
    SendMessageA(window, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
    pumpMessages();
  }
  INT_PTR result;
  {
    std::lock_guard<std::mutex> lock(dialogMutex());
    // A procedure that ignored the cancel command leaves the dialog unended; the result is then
    // IDCANCEL and the window is destroyed all the same.
    result = scripts().modal[window].ended ? scripts().modal[window].result : IDCANCEL;
    scripts().modal.erase(window);
    // The last field tells that a script was found, even if the dialog ended before it could run.
    scripts().records.push_back({owner, dialog.title, resourceId, result, static_cast<bool>(script)});
  }
  if (IsWindow(window)) DestroyWindow(window);
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  if (owner) SetActiveWindow(owner);
  return result;
}

}  // namespace

namespace kwin32 {

void registerDialogClass() {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = DefDlgProcA;
  // Reserves the window's extra bytes that hold DWLP_MSGRESULT and DWLP_DLGPROC.
  windowClass.cbWndExtra = DLGWINDOWEXTRA;
  windowClass.lpszClassName = dialogClassName;
  kwin32::registerPlatformClass(&windowClass);
}

}  // namespace kwin32

namespace kwin32::hooks {

void setDialogScript(const std::string& caption, DialogScript script) {
  std::lock_guard<std::mutex> lock(dialogMutex());
  scripts().byCaption[caption] = std::move(script);
}

void setDialogScript(int resourceId, DialogScript script) {
  std::lock_guard<std::mutex> lock(dialogMutex());
  scripts().byResource[resourceId] = std::move(script);
}

// Leaves the records of past dialogs alone; clearDialogs drops those.
void clearDialogScripts() {
  std::lock_guard<std::mutex> lock(dialogMutex());
  scripts().byCaption.clear();
  scripts().byResource.clear();
}

std::vector<DialogRecord> dialogs() {
  std::lock_guard<std::mutex> lock(dialogMutex());
  return scripts().records;
}

void clearDialogs() {
  std::lock_guard<std::mutex> lock(dialogMutex());
  scripts().records.clear();
}

bool dialogEnded(HWND dialog) { return hasEnded(dialog); }

}  // namespace kwin32::hooks

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure, LPARAM param) {
  kwin32::DialogTemplate dialog;
  if (procedure == nullptr || !readTemplate(instance, name, dialog)) return -1;
  // readTemplate has refused text names by now, so the pointer value is the resource id.
  return runModal(instance, dialog, static_cast<int>(reinterpret_cast<ULONG_PTR>(name)), owner, procedure, param);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate, HWND owner, DLGPROC procedure,
                                LPARAM param) {
  kwin32::DialogTemplate dialog;
  if (procedure == nullptr || !readTemplate(dialogTemplate, dialog)) return -1;
  return runModal(instance, dialog, 0, owner, procedure, param);
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure, LPARAM param) {
  kwin32::DialogTemplate dialog;
  if (procedure == nullptr || !readTemplate(instance, name, dialog)) return nullptr;
  return createDialog(instance, dialog, parent, procedure, param);
}

HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate, HWND parent, DLGPROC procedure,
                                LPARAM param) {
  kwin32::DialogTemplate dialog;
  if (procedure == nullptr || !readTemplate(dialogTemplate, dialog)) return nullptr;
  return createDialog(instance, dialog, parent, procedure, param);
}

// The window stays until runModal destroys it, so the procedure can go on using it after this
// call. A second call before then replaces the result. FALSE for a dialog that is not modal.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  std::lock_guard<std::mutex> lock(dialogMutex());
  auto it = scripts().modal.find(dialog);
  if (it == scripts().modal.end()) return FALSE;
  it->second.ended = true;
  it->second.result = result;
  return TRUE;
}

LRESULT CALLBACK DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dialog, DWLP_DLGPROC));
  if (procedure != nullptr) {
    // Cleared first, so a handled message whose procedure sets no result answers 0 and not a value
    // left by an earlier message.
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
    if (procedure(dialog, message, wParam, lParam)) {
      // For WM_INITDIALOG the procedure's return value is itself the answer, so the result slot is
      // not read.
      if (message == WM_INITDIALOG) return TRUE;
      return GetWindowLongPtrA(dialog, DWLP_MSGRESULT);
    }
  }
  switch (message) {
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> lock(dialogMutex());
      auto it = scripts().fonts.find(dialog);
      if (it != scripts().fonts.end()) {
        DeleteObject(it->second.second);
        scripts().fonts.erase(it);
      }
      break;
    }
    // Closing becomes a cancel command, which leaves it to the procedure to end the dialog;
    // returning here keeps the default handling from destroying the window.
    case WM_CLOSE:
      SendMessageA(dialog, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return 0;
    case WM_INITDIALOG:
    case WM_COMMAND: return 0;
  }
  return DefWindowProcA(dialog, message, wParam, lParam);
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  if (rect == nullptr || !IsWindow(dialog)) return FALSE;
  // The default font serves windows for which createDialog recorded none.
  LOGFONTA font = kwin32::logicalFont(nullptr);
  {
    std::lock_guard<std::mutex> lock(dialogMutex());
    auto it = scripts().fonts.find(dialog);
    if (it != scripts().fonts.end()) font = it->second.first;
  }
  TEXTMETRICA metrics = kwin32::fontMetrics(font);
  *rect = RECT{MulDiv(rect->left, metrics.tmAveCharWidth, 4), MulDiv(rect->top, metrics.tmHeight, 8),
               MulDiv(rect->right, metrics.tmAveCharWidth, 4), MulDiv(rect->bottom, metrics.tmHeight, 8)};
  return TRUE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextA(item, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferMax) {
  // Emptied first, so a missing item leaves an empty text. GetDlgItemInt depends on this, as its
  // own buffer starts uninitialized.
  if (buffer && bufferMax > 0) buffer[0] = '\0';
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(GetWindowTextA(item, buffer, bufferMax)) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The same bits give different texts: 0xFFFFFFFF is "-1" when signed and "4294967295" when not.
  std::string text = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextA(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  char text[64];
  GetDlgItemTextA(dialog, id, text, sizeof text);
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  // The number must reach the end of the text: "", "abc" and "12a" fail, and so does "-5" unless
  // isSigned is set. Since failure also returns 0, only translated tells it from a real zero.
  if (end == text || *end != '\0' || (!isSigned && value < 0)) return 0;
  if (translated) *translated = TRUE;
  return static_cast<UINT>(value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (item == nullptr) return FALSE;
  SendMessageA(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  // A missing item answers 0, the same as BST_UNCHECKED.
  return static_cast<UINT>(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
  // Ids in the range without a control are passed over, and a checkId outside the range leaves
  // every button in it unchecked.
  for (int id = firstId; id <= lastId; ++id)
    SendDlgItemMessageA(dialog, id, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageA(item, message, wParam, lParam) : 0;
}
