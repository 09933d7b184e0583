/*
 * Makes the Win32 controls for a page's fields and moves values between them and engine variables.
 * Creating a field stores its identifier base, makes its windows, moves the caller's y down and
 * ends by loading the variable, once the window handles exist. Check boxes and radio buttons store
 * on every click, while a directory field stores only when asked. A null engine makes loading and
 * storing return -1, which creation ignores, so the windows still appear.
 */
#include "installer/fieldcontrol.h"

#include "installer/installenginebase.h"

#include <cstdint>

namespace {

constexpr int valueSize = 1024;

bool isChecked(HWND button) { return SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

}  // namespace

HWND makeChildWindow(HWND parent, const char* className, const char* text, DWORD style, DWORD exStyle, int x, int y,
                     int width, int height, int id, bool guiFont) {
  // For a child window the menu parameter carries the control identifier, widened to pointer size
  // before the cast.
  HWND window = CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  if (window && guiFont)
    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return window;
}

bool FieldControl::readVariable(std::string* value) const {
  char buffer[valueSize];
  // On failure *value keeps its old contents, so callers test the result before using it.
  if (engine->getVariable(variable.c_str(), buffer, sizeof buffer) < 0) return false;
  *value = buffer;
  return true;
}

int CheckBoxField::createControls(HWND parent, int base, int x, int* y) {
  idBase = base;
  // BS_AUTOCHECKBOX toggles the mark itself, so the click handler only has to read it. The right
  // edge stays at 306 for any x: (x + 10) + (296 - x).
  box = makeChildWindow(parent, "Button", label.c_str(), BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 0, x + 10, *y,
                        296 - x, 16, base, true);
  *y += 24;
  loadValue();
  return 0;
}

int CheckBoxField::onCommand(int, int code, HWND control) {
  if (code == BN_CLICKED && control == box) storeValue();
  return 0;
}

int CheckBoxField::loadValue() {
  if (!engine) return -1;
  std::string value;
  if (readVariable(&value)) SendMessageA(box, BM_SETCHECK, value[0] != '0' ? BST_CHECKED : BST_UNCHECKED, 0);
  return 0;
}

int CheckBoxField::storeValue() {
  if (!engine) return -1;
  engine->setVariable(variable.c_str(), isChecked(box) ? "1" : "0");
  return 0;
}

int CheckBoxField::destroyControls() {
  DestroyWindow(box);
  box = nullptr;
  return 0;
}

RadioButtonsField::RadioButtonsField(InstallEngineBase* engine, std::string label, std::string variable,
                                     HWND mainWindow, const std::string& options)
    : FieldControl(engine, std::move(label), std::move(variable), mainWindow) {
  size_t start = 0;
  // "A;B;" gives the captions A and B. Text after the last semicolon is not added.
  for (size_t end = options.find(';'); end != std::string::npos; end = options.find(';', start)) {
    captions.push_back(options.substr(start, end - start));
    start = end + 1;
  }
}

int RadioButtonsField::createControls(HWND parent, int base, int x, int* y) {
  idBase = base;
  caption = makeChildWindow(parent, "Static", label.c_str(), SS_LEFT, 0, x + 10, *y, 296 - x, 16, base, true);
  *y += 25;
  for (size_t j = 0; j < captions.size(); ++j) {
    // The first option starts the group, so each field's options exclude only each other.
    const DWORD group = j == 0 ? WS_GROUP | WS_TABSTOP : 0;
    // The caption holds base, so option 0 gets base + 1; the range test in onCommand relies on
    // this numbering.
    buttons.push_back(makeChildWindow(parent, "Button", captions[j].c_str(), BS_AUTORADIOBUTTON | group, 0, x + 30, *y,
                                      276 - x, 16, base + static_cast<int>(j) + 1, true));
    *y += 24;
  }
  *y += 6;
  loadValue();
  return 0;
}

int RadioButtonsField::onCommand(int id, int code, HWND) {
  // With a base of 1000 and three options, identifiers 1001 to 1003 count.
  if (code == BN_CLICKED && id > idBase && id <= idBase + static_cast<int>(buttons.size())) storeValue();
  return 0;
}

int RadioButtonsField::loadValue() {
  if (!engine) return -1;
  std::string value;
  if (!readVariable(&value)) return 0;
  // "2" gives 2. An empty value reads the terminating NUL and gives -48, which the range test
  // rejects.
  const int index = static_cast<unsigned char>(value[0]) - '0';
  if (index >= 0 && index < static_cast<int>(buttons.size()))
    SendMessageA(buttons[static_cast<size_t>(index)], BM_SETCHECK, BST_CHECKED, 0);
  return 0;
}

int RadioButtonsField::storeValue() {
  if (!engine) return -1;
  int chosen = 0;
  for (size_t j = 0; j < buttons.size(); ++j)
    if (isChecked(buttons[j])) chosen = static_cast<int>(j);
  const char value[2] = {static_cast<char>('0' + chosen), '\0'};
  engine->setVariable(variable.c_str(), value);
  return 0;
}

int RadioButtonsField::destroyControls() {
  DestroyWindow(caption);
  caption = nullptr;
  for (HWND button : buttons) DestroyWindow(button);
  // With the list empty, onCommand accepts no identifier. The option texts stay, so the controls
  // can be created again.
  buttons.clear();
  return 0;
}

int DirectoryField::createControls(HWND parent, int base, int x, int* y) {
  idBase = base;
  // WS_GROUP ends a radio group left open by an earlier field, since a group runs until the next
  // control with that style.
  caption =
      makeChildWindow(parent, "Static", label.c_str(), SS_LEFT | WS_GROUP, 0, x + 10, *y, 296 - x, 16, base, true);
  // The box ends at 482 for any x, level with the right edge of Browse (382 + 100).
  edit = makeChildWindow(parent, "Edit", "", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, x + 10, *y + 18, 472 - x,
                         20, base + 1, true);
  // Browse keeps to the right edge whatever the field's x.
  browse = makeChildWindow(parent, "Button", "Browse...", BS_PUSHBUTTON | WS_TABSTOP, 0, 382, *y - 4, 100, 20, base + 2,
                           true);
  *y += 56;
  loadValue();
  return 0;
}

int DirectoryField::onCommand(int, int, HWND control) {
  // Menu and accelerator commands carry a null control, which would equal browse once
  // destroyControls has cleared it.
  if (control != browse || browse == nullptr) return 0;
  char name[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.hwndOwner = mainWindow;
  info.pidlRoot = nullptr;
  info.pszDisplayName = name;
  info.lpszTitle = label.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
  if (chosen == nullptr) return 0;
  char path[MAX_PATH] = {};
  if (SHGetPathFromIDListA(chosen, path)) SetWindowTextA(edit, path);
  // The item list belongs to the caller and is released whether or not it had a file system path;
  // without one the box keeps its text.
  CoTaskMemFree(chosen);
  return 0;
}

int DirectoryField::loadValue() {
  if (!engine) return -1;
  std::string value;
  if (readVariable(&value)) SetWindowTextA(edit, value.c_str());
  return 0;
}

int DirectoryField::storeValue() {
  if (!engine) return -1;
  // The size matches the buffer readVariable uses: 1023 characters and the NUL.
  char text[valueSize] = {};
  GetWindowTextA(edit, text, sizeof text);
  engine->setVariable(variable.c_str(), text);
  return 0;
}

int DirectoryField::destroyControls() {
  // Looping over the members' addresses lets each handle be cleared as well as destroyed.
  for (HWND* window : {&caption, &edit, &browse}) {
    DestroyWindow(*window);
    *window = nullptr;
  }
  return 0;
}
