/*
 * Ties each window to a WebStatic object through the window's user data, so one procedure can
 * serve them all. webStaticProc fetches that pointer for a message and hands painting, pointer
 * moves and clicks to the object. A click goes from hitTest to the link's address and on to
 * openAddress, which builds a command line from two registry values and starts it.
 * registerWebStaticClass has to run before a bitmap or the link cursor is loaded, because it
 * stores the module handle both loads use.
 */
#include "foundation/webstatic.h"

#include "foundation/resources.h"

#include <cstring>

namespace {

const char webStaticClassName[] = "TanzoWebStatic";
// Room of the registry reads and of the command line, terminator included.
constexpr DWORD commandRoom = 260;

HINSTANCE resourceInstance = nullptr;
HCURSOR linkCursor = nullptr;

WebStatic* attachedControl(HWND window) {
  return reinterpret_cast<WebStatic*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// The default value of a key under HKEY_CLASSES_ROOT into value (commandRoom bytes).
bool readClassesValue(const char* keyName, char* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD size = commandRoom;
  DWORD type = 0;
  // size goes in as the room of value, so a longer entry fails with ERROR_MORE_DATA instead of
  // overrunning the buffer.
  LSTATUS status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
  RegCloseKey(key);
  // An entry of another type, such as REG_EXPAND_SZ, counts as missing, since nothing here expands
  // variables.
  return status == ERROR_SUCCESS && type == REG_SZ;
}

// Starts the program registered for ".htm" with the address; silent when any step fails,
// including a command line that would not fit its buffer with the address.
void openAddress(const char* address) {
  char typeName[commandRoom];
  if (!readClassesValue(".htm", typeName)) return;
  static const char commandKey[] = "\\shell\\open\\command";
  // sizeof counts the terminator: the suffix takes 20 bytes, so a type name of up to 240
  // characters passes.
  if (std::strlen(typeName) + sizeof commandKey > commandRoom) return;
  std::strcat(typeName, commandKey);
  char commandLine[commandRoom];
  if (!readClassesValue(typeName, commandLine)) return;
  // The 1 is the joining space. A command of 200 characters leaves room for an address of 58, as
  // 259 characters and the terminator fill the buffer.
  if (std::strlen(commandLine) + 1 + std::strlen(address) >= commandRoom) return;
  std::strcat(commandLine, " ");
  std::strcat(commandLine, address);
  STARTUPINFOA startup{};
  PROCESS_INFORMATION information{};
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE,
                      CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE,
                      nullptr, nullptr, &startup, &information))
    return;
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
}

} // namespace

ATOM registerWebStaticClass(HINSTANCE instance) {
  resourceInstance = instance;
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = 0;
  windowClass.lpfnWndProc = webStaticProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = webStaticClassName;
  return RegisterClassExA(&windowClass);
}

BOOL unregisterWebStaticClass(HINSTANCE instance) {
  if (linkCursor != nullptr) DestroyCursor(linkCursor);
  linkCursor = nullptr;
  return UnregisterClassA(webStaticClassName, instance);
}

LRESULT CALLBACK webStaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WebStatic* control = attachedControl(window);
  // The cast to short keeps the sign: 0xFFFF becomes -1, just left of the client area, not 65535.
  int x = static_cast<short>(LOWORD(lParam));
  int y = static_cast<short>(HIWORD(lParam));
  switch (message) {
    case WM_PAINT:
      if (control == nullptr) break;
      control->paint();
      return 1;
    case WM_MOUSEMOVE:
      if (control == nullptr) break;
      if (control->hitTest(x, y) < 0) {
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        return 1;
      }
      if (linkCursor == nullptr) linkCursor = LoadCursorA(resourceInstance, MAKEINTRESOURCEA(linkCursorId));
      SetCursor(linkCursor);
      return 1;
    case WM_LBUTTONDOWN:
      if (control != nullptr) control->click(x, y);
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int copyToClipboard(const char* text) {
  if (!OpenClipboard(nullptr)) return -1;
  int result = -1;
  size_t size = std::strlen(text) + 1;
  if (EmptyClipboard()) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (block != nullptr) {
      void* data = GlobalLock(block);
      if (data != nullptr) {
        std::memcpy(data, text, size);
        GlobalUnlock(block);
        if (SetClipboardData(CF_TEXT, block) != nullptr) result = 0;
      }
      // After a successful SetClipboardData the system owns the block, so it is freed here only on
      // failure.
      if (result != 0) GlobalFree(block);
    }
  }
  CloseClipboard();
  return result;
}

WebStatic* WebStatic::create(HWND window, int bitmapId) {
  if (window == nullptr || window == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return nullptr;
  WebStatic* control = new WebStatic();
  control->window = window;
  // The pointer is stored before the procedure is swapped, so webStaticProc finds the control from
  // its first message on. The earlier procedure is not kept.
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(webStaticProc));
  if (bitmapId != 0) control->loadBitmap(bitmapId);
  return control;
}

void WebStatic::destroy(WebStatic* control) {
  if (control == nullptr) return;
  if (attachedControl(control->window) == control) SetWindowLongPtrA(control->window, GWLP_USERDATA, 0);
  if (control->bitmap != nullptr) DeleteObject(control->bitmap);
  delete control;
}

void WebStatic::loadBitmap(int bitmapId) {
  if (bitmap != nullptr) DeleteObject(bitmap);
  bitmapInfo = BITMAP{};
  bitmap = LoadBitmapA(resourceInstance, MAKEINTRESOURCEA(bitmapId));
  if (bitmap == nullptr) return;
  GetObjectA(bitmap, sizeof bitmapInfo, &bitmapInfo);
  SetWindowPos(window, nullptr, 0, 0, bitmapInfo.bmWidth, bitmapInfo.bmHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
}

void WebStatic::addLink(int x, int y, int width, int height, const char* address) {
  if (linkCount >= maxLinks) return;
  links[linkCount] = {x, y, width, height};
  addresses[linkCount] = address;
  ++linkCount;
}

int WebStatic::hitTest(int x, int y) const {
  // With x 10 and width 20 a link covers 10 to 30; if a neighbour starts at 30, the one added
  // later gets that column.
  for (int i = linkCount - 1; i >= 0; --i) {
    const Link& link = links[i];
    if (link.x <= x && x <= link.x + link.width && link.y <= y && y <= link.y + link.height) return i;
  }
  return -1;
}

int WebStatic::click(int x, int y) const {
  int link = hitTest(x, y);
  if (link < 0) return 0;
  // openAddress reports nothing, so the 1 below means that a link was hit, not that a program
  // started.
  openAddress(addresses[link]);
  return 1;
}

void WebStatic::paint() const {
  PAINTSTRUCT paintRecord{};
  // BeginPaint and EndPaint run even without a bitmap, because they validate the window; otherwise
  // Windows would keep sending WM_PAINT.
  HDC dc = BeginPaint(window, &paintRecord);
  if (bitmap != nullptr) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(dc, 0, 0, bitmapInfo.bmWidth, bitmapInfo.bmHeight, memory, 0, 0, SRCCOPY);
    // A bitmap still selected into a device context cannot be deleted, so it is taken out here for
    // the later DeleteObject.
    SelectObject(memory, previous);
    DeleteDC(memory);
  }
  EndPaint(window, &paintRecord);
}
