/*
 * Runs the installer wizard in one top-level Win32 window. run creates the window, buttons and
 * first page, then loops on messages until a quit message. A click travels from mainProcedure
 * through command to the engine, which is handed this object so that it can call back to change
 * pages, buttons and progress, and then to the field controls. The window's user data holds the
 * WizardWindow, as an image window's holds the picture it owns. pageWindows and fields describe
 * the page on screen and are emptied and refilled on each page change; engineCalls keeps the
 * window open while an engine call runs.
 */
#include "installer/wizardwindow.h"

#include "installer/installenginebase.h"
#include "installer/installutils.h"
#include "installer/packageimage.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr const char* mainClass = "TS::INSTALLER";
constexpr const char* imageClass = "TS::INSTALLER::IMAGE";
constexpr int clientWidth = 500;
constexpr int clientHeight = 380;
// Item and field identifiers start well above the button identifiers 101 to 104, which command
// switches on.
constexpr int firstItemId = 1000;
constexpr int fieldIdBase = 2000;
constexpr int firstFieldY = 85;

struct ButtonSpec {
  const char* caption;
  int id;
};
// Indexed by the Button enumeration, so the order must stay Help, Back, Next, Cancel; the
// identifiers must match the cases in command.
constexpr ButtonSpec buttonSpecs[] = {{"&Help", 101}, {"< &Back", 102}, {"&Next >", 103}, {"&Cancel", 104}};

// For a child window the menu parameter carries its identifier; widening through intptr_t keeps -1
// intact on 64-bit.
HMENU idOf(int id) { return reinterpret_cast<HMENU>(static_cast<intptr_t>(id)); }

WPARAM guiFont() { return reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)); }

// A window at the item's rectangle.
HWND makeChild(HWND parent, const char* className, const char* text, DWORD style, DWORD exStyle, const PageItem& item,
               int id, bool withFont) {
  return makeChildWindow(parent, className, text, style, exStyle, item.x, item.y, item.w, item.h, id, withFont);
}

// A top-down 32-bit bitmap of the picture's size.
BITMAPINFO pictureInfo(const PackageImage& image) {
  // The negative height makes the rows run from the top down. At 32 bits a pixel the rows need no
  // padding, so a picture 3 wide and 2 high is exactly 3 * 2 * 4 = 24 bytes and can be copied in
  // one block.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = image.width();
  info.bmiHeader.biHeight = -image.height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

}  // namespace

WizardWindow::~WizardWindow() {
  // The order matters: controls go while their parent still exists, the window goes before its
  // class because a class in use cannot be unregistered, and the icon goes last because the class
  // refers to it. Destroying the main window also destroys the image windows, which free their
  // pictures on WM_DESTROY.
  for (auto& field : fields) field->destroyControls();
  // Closing by the user destroys the window without clearing mainWindow, so the handle is tested
  // rather than compared with null.
  if (IsWindow(mainWindow)) DestroyWindow(mainWindow);
  if (classesRegistered) {
    UnregisterClassA(mainClass, nullptr);
    UnregisterClassA(imageClass, nullptr);
  }
  if (icon) DestroyIcon(icon);
}

// Builds the window icon from the package entry "AppIcon". Without a usable picture icon stays
// null and the window class is registered without one.
void WizardWindow::makeIcon() {
  if (icon) DestroyIcon(icon);
  icon = nullptr;
  size_t size = 0;
  std::unique_ptr<char[]> entry = engine->getPackageEntry("AppIcon", &size);
  std::unique_ptr<PackageImage> picture = PackageImage::fromEntry(std::move(entry), size);
  if (!picture) return;
  BITMAPINFO info = pictureInfo(*picture);
  void* colorBits = nullptr;
  void* maskBits = nullptr;
  HBITMAP color = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &colorBits, nullptr, 0);
  // A new section is all zero: the mask lets every colour pixel through.
  HBITMAP mask = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &maskBits, nullptr, 0);
  if (color && mask) {
    std::memcpy(colorBits, picture->pixels(), static_cast<size_t>(picture->width()) * picture->height() * 4);
    // TRUE asks for an icon rather than a cursor, so the two hot spot zeros have no effect.
    ICONINFO iconInfo{TRUE, 0, 0, mask, color};
    icon = CreateIconIndirect(&iconInfo);
  }
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not the icon was
  // made.
  if (color) DeleteObject(color);
  if (mask) DeleteObject(mask);
}

// Needs makeIcon to have run, since the main class takes the icon as it is now. Both classes are
// registered with a null instance, which the destructor repeats when it unregisters them.
void WizardWindow::registerClasses() {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = mainProcedure;
  windowClass.hIcon = icon;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = mainClass;
  // Classes that another wizard registered stay that wizard's to remove.
  classesRegistered = RegisterClassExA(&windowClass) != 0;
  windowClass.lpfnWndProc = imageProcedure;
  windowClass.hIcon = nullptr;
  // Without a background brush the image window is not erased before painting; the picture fills
  // it.
  windowClass.hbrBackground = nullptr;
  windowClass.lpszClassName = imageClass;
  RegisterClassExA(&windowClass);
}

// Creates the buttons and the separator at the origin; layout gives them their places. Next is the
// default button.
void WizardWindow::makeButtons() {
  for (int i = 0; i < buttonCount; ++i) {
    const DWORD kind = i == nextButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    buttons[i] = makeChildWindow(mainWindow, "Button", buttonSpecs[i].caption, WS_TABSTOP | kind, 0, 0, 0, 75, 25,
                                 buttonSpecs[i].id, true);
  }
  separator = makeChildWindow(mainWindow, "Static", "", WS_BORDER, 0, 0, 0, clientWidth, 1, -1, false);
}

int WizardWindow::run() {
  if (!engine) return -1;
  // A second run makes a new window; the icon and the classes of the first one serve it.
  if (IsWindow(mainWindow)) DestroyWindow(mainWindow);
  if (!classesRegistered) {
    makeIcon();
    registerClasses();
  }
  char product[100] = {};
  char version[100] = {};
  engine->getProductName(product, sizeof product);
  engine->getVersionString(version, sizeof version);
  char title[256];
  // The longest title fits: 99 characters of product, 8 of fixed text and 99 of version make 206,
  // below the 256 of the buffer.
  formatBounded(title, sizeof title, "%s - ver. %s", product, version);
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE;
  // The returned handle is only tested: mainProcedure stores it in mainWindow during WM_CREATE,
  // using the pointer passed as the last argument.
  if (!CreateWindowExA(0, mainClass, title, style, 0, 0, clientWidth, clientHeight + GetSystemMetrics(SM_CYCAPTION),
                       nullptr, nullptr, nullptr, this))
    return -1;
  makeButtons();
  // Showing the page may dispatch messages; the count makes mainProcedure ignore a close request
  // that arrives meanwhile.
  ++engineCalls;
  engine->showPage(engine->getCurrentPage(), this);
  --engineCalls;
  // The WM_SIZE sent during creation came before makeButtons, so the buttons are placed here from
  // the real client size.
  RECT client{};
  GetClientRect(mainWindow, &client);
  layout(client.right, client.bottom);
  MSG message;
  // Ends on the quit message (0) and on an error (-1). The quit code is not passed on: run answers
  // 0 after a finish, a cancel or a close, and the engine's state tells them apart.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

// Buttons keep their distance from the right and bottom edges, Help from the left. In a client
// area of 500 by 380 they start at x 10, 240, 315 and 415, at y 345, with the separator at y 330.
// The null checks serve the WM_SIZE that arrives before the buttons exist.
void WizardWindow::layout(int width, int height) {
  const int x[buttonCount] = {10, width - 260, width - 185, width - 85};
  for (int i = 0; i < buttonCount; ++i)
    if (buttons[i]) MoveWindow(buttons[i], x[i], height - 35, 75, 25, TRUE);
  if (separator) MoveWindow(separator, 0, height - 50, width, 1, TRUE);
}

// Handles each WM_COMMAND: the engine first when the identifier is a button's, then every field
// control. The engine may have changed the page by then, so the controls asked are those now on
// screen.
void WizardWindow::command(int id, int code, HWND control) {
  if (!engine) return;
  // A counter rather than a flag, because calls nest: Cancel pressed while Next is still working
  // is dispatched by pumpMessages, raising the count to 2 and returning it to 1, so the window
  // stays protected.
  ++engineCalls;
  switch (id) {
    case 101: engine->helpPressed(this); break;
    case 102: engine->backPressed(this); break;
    case 103: engine->nextPressed(this); break;
    case 104: engine->cancelPressed(this); break;
  }
  --engineCalls;
  // By index: a control may be added while one runs.
  for (size_t i = 0; i < fields.size(); ++i) fields[i]->onCommand(id, code, control);
  // Checked after every command, not just the buttons. Cancelled is tested before finished, so it
  // wins when both hold.
  if (engine->isCancelled()) {
    PostQuitMessage(-1);
  } else if (engine->isFinished()) {
    PostQuitMessage(0);
  }
}

LRESULT CALLBACK WizardWindow::mainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_CREATE stores it; Windows sends some messages earlier, hence the tests of self
  // below.
  auto* self = reinterpret_cast<WizardWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      self = static_cast<WizardWindow*>(create->lpCreateParams);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      self->mainWindow = window;
      SendMessageA(window, WM_SETFONT, guiFont(), FALSE);
      // Centres the window: with 1920 pixels of usable width and a window 500 wide, x is (1920 -
      // 500) / 2 = 710.
      SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXFULLSCREEN) - create->cx) / 2,
                   (GetSystemMetrics(SM_CYFULLSCREEN) - create->cy) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
      break;
    }
    case WM_SIZE:
      if (self) self->layout(LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_COMMAND:
      if (self) self->command(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      break;
    case WM_CLOSE:
      // Destroying the window under a running driver would leave the main loop waiting on a
      // window that is gone.
      if (self && self->engineCalls > 0) return 0;
      // After the quit message is posted, the default procedure below destroys the window.
      PostQuitMessage(0);
      break;
    case WM_GETICON: return self ? reinterpret_cast<LRESULT>(self->icon) : 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK WizardWindow::imageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* image = reinterpret_cast<PackageImage*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE: {
      // The creator keeps the picture until the window takes it, so a failed creation frees it.
      auto* picture =
          static_cast<std::unique_ptr<PackageImage>*>(reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams);
      // Answering -1 makes CreateWindowExA fail and return null.
      if (picture == nullptr || *picture == nullptr) return -1;
      // From here the window owns the picture and deletes it on WM_DESTROY.
      image = picture->release();
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(image));
      // The window takes the picture's size, overriding the item's width and height, since
      // painting does not scale.
      SetWindowPos(window, nullptr, 0, 0, image->width(), image->height(), SWP_NOMOVE | SWP_NOZORDER);
      break;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint and EndPaint run even without a picture: they validate the area, and without
      // them WM_PAINT would keep coming.
      HDC dc = BeginPaint(window, &paint);
      if (image) {
        BITMAPINFO info = pictureInfo(*image);
        SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(image->width()), static_cast<DWORD>(image->height()), 0, 0, 0,
                          static_cast<UINT>(image->height()), image->pixels(), &info, DIB_RGB_COLORS);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      delete image;
      // Messages still follow WM_DESTROY; clearing the pointer keeps them from reaching the
      // deleted picture.
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int WizardWindow::end() { return 0; }

std::unique_ptr<FieldControl> WizardWindow::makeFieldControl(int type, const char* label, const char* variable,
                                                             const char* content) {
  switch (type) {
    case fieldDirectory: return std::make_unique<DirectoryField>(engine, label, variable, mainWindow);
    case fieldCheckBox: return std::make_unique<CheckBoxField>(engine, label, variable, mainWindow);
    case fieldRadioButtons:
      // The added separator ends the last option like the others: "A;B" becomes "A;B;". content
      // must not be null here.
      return std::make_unique<RadioButtonsField>(engine, label, variable, mainWindow, std::string(content) + ";");
  }
  return nullptr;
}

// Values still in the old controls are lost here, so storeFields has to run before the page
// changes.
int WizardWindow::showPageFields(int page) {
  if (!engine) return -1;
  for (auto& field : fields) field->destroyControls();
  fields.clear();
  int y = firstFieldY;
  const int count = engine->getFieldCount();
  for (int i = 0; i < count; ++i) {
    const FieldRecord record = engine->getField(i);
    // Page -1 marks a field whose condition is false.
    if (record.page != page || record.page < 0) continue;
    // A y of -1 means to go on from the running position, which starts at 85 and is passed to
    // createControls by address so that it can be moved on. A record with y 120 restarts it at 120
    // for itself and the fields after it.
    if (record.y != -1) y = record.y;
    std::unique_ptr<FieldControl> control =
        makeFieldControl(record.type, record.label, record.variable, record.content);
    if (!control) continue;
    control->createControls(mainWindow, fieldIdBase, record.x == -1 ? 0 : record.x, &y);
    fields.push_back(std::move(control));
  }
  return 0;
}

// Makes the window for one item, or null when it has none. item.text is the shown text for a Text
// item but the name of a package entry for an image or rich text. Items that are only looked at
// get the identifier -1.
HWND WizardWindow::makeItemWindow(const PageItem& item, int id) {
  const char* text = item.text.c_str();
  switch (item.type) {
    case itemText: {
      const DWORD align = item.hAlign == alignCenter ? SS_CENTER : item.hAlign == alignRight ? SS_RIGHT : SS_LEFT;
      return makeChild(mainWindow, "Static", text, align, 0, item, -1, true);
    }
    case itemImage: {
      size_t size = 0;
      std::unique_ptr<char[]> entry = engine->getPackageEntry(text, &size);
      std::unique_ptr<PackageImage> picture = PackageImage::fromEntry(std::move(entry), size);
      if (!picture) return nullptr;
      // The window receives the address of picture, not the picture: on success imageProcedure
      // empties it, on failure it still owns the image and frees it on return.
      return CreateWindowExA(0, imageClass, "", WS_CHILD | WS_VISIBLE, item.x, item.y, item.w, item.h, mainWindow,
                             idOf(-1), nullptr, &picture);
    }
    case itemHLine: return makeChild(mainWindow, "Static", text, WS_BORDER, 0, item, -1, false);
    case itemRichEditText: {
      // The class RichEdit20A belongs to Riched20.dll, which must be loaded by this point.
      HWND window = makeChild(mainWindow, "RichEdit20A", "", ES_MULTILINE | ES_READONLY | WS_VSCROLL, WS_EX_CLIENTEDGE,
                              item, id, false);
      size_t size = 0;
      std::unique_ptr<char[]> content = engine->getPackageEntry(text, &size);
      SetWindowTextA(window, content ? content.get() : "");
      return window;
    }
    case itemProgress: {
      HWND window = makeChild(mainWindow, PROGRESS_CLASSA, "", PBS_SMOOTH, WS_EX_CLIENTEDGE, item, id, true);
      // The range 0 to 100 lets setProgress send a percentage as the position unchanged.
      SendMessageA(window, PBM_SETRANGE, 0, MAKELONG(0, 100));
      return window;
    }
    case itemList:
      return makeChild(mainWindow, "Listbox", "", WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT,
                       WS_EX_CLIENTEDGE, item, id, true);
  }
  return nullptr;
}

int WizardWindow::showPageItems(int page) {
  if (!engine) return -1;
  for (const PageWindow& record : pageWindows)
    if (record.window) DestroyWindow(record.window);
  pageWindows.clear();
  const int count = engine->getPageItemCount();
  for (int i = 0; i < count; ++i) {
    const PageItem item = engine->getPageItem(i);
    // An item without a window is recorded too, so findItem can report a name whose window is
    // null.
    pageWindows.push_back({page, makeItemWindow(item, firstItemId + i), item.name});
  }
  showPageFields(page);
  return 0;
}

// The page number is not needed, as fields holds only the controls on screen.
int WizardWindow::storeFields(int) {
  if (!engine) return -1;
  for (auto& field : fields) field->storeValue();
  return 0;
}

int WizardWindow::pageChanging(int) { return 0; }

int WizardWindow::confirmCancel() {
  if (!engine) return 1;
  char product[100] = {};
  engine->getProductName(product, sizeof product);
  char text[256];
  formatBounded(text, sizeof text, "This will cancel the installation of\r%s\rAre you sure?", product);
  const int answer = MessageBoxA(mainWindow, text, "Cancel confirmation", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  return answer == IDYES ? 1 : 0;
}

int WizardWindow::setButtonText(Button button, const char* caption) {
  if (buttons[button]) SetWindowTextA(buttons[button], caption);
  return 0;
}

int WizardWindow::enableButton(Button button, int flag) {
  // Only the low byte counts: 1 enables, while 256 has a low byte of 0 and disables.
  if (buttons[button]) EnableWindow(buttons[button], (flag & 0xFF) != 0);
  return 0;
}

int WizardWindow::showButton(Button button, int flag) {
  if (!buttons[button]) return -1;
  ShowWindow(buttons[button], (flag & 0xFF) != 0 ? SW_SHOW : SW_HIDE);
  return 0;
}

int WizardWindow::setHelpText(const char* caption) { return setButtonText(helpButton, caption); }
int WizardWindow::setBackText(const char* caption) { return setButtonText(backButton, caption); }
int WizardWindow::setNextText(const char* caption) { return setButtonText(nextButton, caption); }
int WizardWindow::setCancelText(const char* caption) { return setButtonText(cancelButton, caption); }
int WizardWindow::enableHelp(int flag) { return enableButton(helpButton, flag); }
int WizardWindow::enableBack(int flag) { return enableButton(backButton, flag); }
int WizardWindow::enableNext(int flag) { return enableButton(nextButton, flag); }
int WizardWindow::enableCancel(int flag) { return enableButton(cancelButton, flag); }
int WizardWindow::showHelp(int flag) { return showButton(helpButton, flag); }
int WizardWindow::showBack(int flag) { return showButton(backButton, flag); }
int WizardWindow::showNext(int flag) { return showButton(nextButton, flag); }
int WizardWindow::showCancel(int flag) { return showButton(cancelButton, flag); }

// Searches from the end, so the last of several items with the same name wins. On false *window is
// left untouched; on true it may be null.
bool WizardWindow::findItem(const char* name, HWND* window) const {
  for (auto record = pageWindows.rbegin(); record != pageWindows.rend(); ++record)
    if (strcasecmp(record->name.c_str(), name) == 0) {
      *window = record->window;
      return true;
    }
  return false;
}

int WizardWindow::setProgress(const char* name, int percent) {
  HWND bar = nullptr;
  if (!findItem(name, &bar)) return -1;
  SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  return 0;
}

int WizardWindow::setOverallProgress(int percent) { return setProgress("Overall", percent); }

int WizardWindow::setCurrentProgress(int percent) { return setProgress("Current", percent); }

int WizardWindow::setStatusText(const char* text) {
  HWND status = nullptr;
  if (findItem("Destination", &status) && status) SetWindowTextA(status, text);
  return 0;
}

// Called during long work on the same thread, so that painting and clicks go on. It answers 0
// every time and so does not stop the driver's file loop; a Cancel click reaches the engine
// through command instead.
int WizardWindow::pumpMessages(const char*, const char*, int, int) {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The main loop must still see it once the work is done.
      PostQuitMessage(static_cast<int>(message.wParam));
      // Leaving the loop is necessary: another PeekMessageA would fetch the quit message just
      // posted, again and again.
      break;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

int WizardWindow::addListLine(const char*, const char*, const char* text, int, int) {
  HWND list = nullptr;
  if (!findItem("Destfilelist", &list) || !list) return 0;
  const char* line = text ? text : "";
  const LRESULT index = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
  // Selecting the new line also scrolls it into view.
  SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  HDC dc = GetDC(list);
  // A fresh device context has the system font, so the list's own font is selected to measure the
  // width the line really takes. The previous font goes back before the context is released.
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(list, WM_GETFONT, 0, 0));
  HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  SIZE extent{};
  GetTextExtentPoint32A(dc, line, static_cast<int>(std::strlen(line)), &extent);
  if (previous) SelectObject(dc, previous);
  ReleaseDC(list, dc);
  // A list box does not widen its scroll range by itself. The extent only grows: after a line of
  // 300 pixels, one of 250 leaves it at 300.
  if (extent.cx > SendMessageA(list, LB_GETHORIZONTALEXTENT, 0, 0))
    SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(extent.cx), 0);
  return 0;
}

// The main window owns the box and is disabled until it is answered, so its buttons cannot be
// clicked meanwhile.
int WizardWindow::messageBox(const char* text, int kind) {
  const UINT type = kind == 0 ? MB_OKCANCEL : kind == 2 ? MB_YESNO : MB_OK;
  const int answer = MessageBoxA(mainWindow, text, "Installation", type);
  switch (kind) {
    case 0: return answer == IDOK ? 1 : 0;
    case 1: return 1;
    case 2: return answer == IDYES ? 1 : 0;
  }
  return 0;
}
