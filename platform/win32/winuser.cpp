/*
 * Keeps two process-wide tables, registered window classes and cursors loaded from modules, and
 * copies string resources out of modules. Both tables sit behind the one mutex from userMutex,
 * while each trace call is made without holding it. A class goes in through registerPlatformClass,
 * is looked up by GetClassInfoExA when a window is created, and leaves through UnregisterClassA. A
 * module cursor lives from LoadCursorA to DestroyCursor; standard cursors need no entry.
 */
#include "winuser.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "winerror.h"
#include "winmodule.h"
#include "wintrace.h"

namespace {

// name is the registry's own copy of the class name, because record is a plain copy of the
// caller's structure and its lpszClassName still points at the caller's string.
struct RegisteredClass {
  HINSTANCE instance;
  std::string name;
  WNDCLASSEXA record;
  ATOM atom;
};

struct LoadedCursor {
  HINSTANCE instance;
  WORD id;
};

std::mutex& userMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<RegisteredClass>& registeredClasses() {
  static std::vector<RegisteredClass> classes;
  return classes;
}

std::map<HCURSOR, LoadedCursor>& loadedCursors() {
  static std::map<HCURSOR, LoadedCursor> cursors;
  return cursors;
}

// The caller must hold userMutex and keep it while using the iterator, since a registration or
// removal can invalidate it. The instance must match exactly; there is no fallback to a null
// instance here.
std::vector<RegisteredClass>::iterator findClass(HINSTANCE instance, LPCSTR name) {
  auto& classes = registeredClasses();
  return std::find_if(classes.begin(), classes.end(), [&](const RegisteredClass& c) {
    return c.instance == instance && strcasecmp(c.name.c_str(), name) == 0;
  });
}

// Standard cursor handles are their ids; module cursors get handles above every id.
bool isStandardCursorId(ULONG_PTR id) {
  static const ULONG_PTR ids[] = {32512, 32513, 32514, 32515, 32516, 32640, 32641, 32642,
                                  32643, 32644, 32645, 32646, 32648, 32649, 32650, 32651};
  return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

std::string nameForTrace(LPCSTR name) {
  if (name == nullptr) return "(null)";
  if (IS_INTRESOURCE(name)) return std::to_string(reinterpret_cast<ULONG_PTR>(name));
  return name;
}

}  // namespace

namespace kwin32 {

ATOM registerPlatformClass(const WNDCLASSEXA* windowClass) {
  if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXA) ||
      windowClass->lpszClassName == nullptr || IS_INTRESOURCE(windowClass->lpszClassName) ||
      windowClass->lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> lock(userMutex());
  if (findClass(windowClass->hInstance, windowClass->lpszClassName) != registeredClasses().end()) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  static ATOM nextAtom = 0xC000;
  RegisteredClass entry{windowClass->hInstance, windowClass->lpszClassName, *windowClass,
                        nextAtom++};
  registeredClasses().push_back(entry);
  return entry.atom;
}

}  // namespace kwin32

// The checks of registerPlatformClass are repeated because the trace text reads the name: a null
// or integer name must not reach std::string. Rejected arguments therefore leave no trace, but a
// duplicate class does.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
  if (windowClass != nullptr && windowClass->cbSize == sizeof(WNDCLASSEXA) &&
      windowClass->lpszClassName != nullptr && !IS_INTRESOURCE(windowClass->lpszClassName) &&
      windowClass->lpfnWndProc != nullptr)
    kwin32::traceCall("RegisterClassExA " + std::string(windowClass->lpszClassName));
  return kwin32::registerPlatformClass(windowClass);
}

// Traces before checking, so failed calls show up too. Existing windows keep working, as
// CreateWindowExA copied the procedure into each of them.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
  kwin32::traceCall("UnregisterClassA " + nameForTrace(className));
  if (className == nullptr || IS_INTRESOURCE(className)) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(userMutex());
  auto it = findClass(instance, className);
  if (it == registeredClasses().end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  registeredClasses().erase(it);
  return TRUE;
}

BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, LPWNDCLASSEXA info) {
  if (className == nullptr || IS_INTRESOURCE(className) || info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(userMutex());
  auto it = findClass(instance, className);
  if (it == registeredClasses().end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *info = it->record;
  // Swaps the registering caller's pointer for the stored copy, so the name comes back as spelled
  // at registration, whatever case was asked for.
  info->lpszClassName = it->name.c_str();
  return TRUE;
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  kwin32::traceCall("LoadStringA " + std::to_string(id));
  if (buffer == nullptr || bufferMax < 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  buffer[0] = '\0';
  // Must come before the cast to WORD, which would turn 0x10001 into id 1 and load the wrong
  // string.
  if (id > 0xFFFF) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const kwin32::ModuleResource* text =
      kwin32::findModuleResource(instance, kwin32::resourceTypeString, static_cast<WORD>(id));
  if (text == nullptr) return 0;
  // One place is kept for the terminator: a 10-character string with bufferMax 5 yields 4
  // characters and returns 4.
  size_t count = std::min<size_t>(text->size, static_cast<size_t>(bufferMax - 1));
  std::memcpy(buffer, text->data, count);
  buffer[count] = '\0';
  return static_cast<int>(count);
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  kwin32::traceCall("LoadCursorA " + nameForTrace(name));
  if (name == nullptr || !IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  if (instance == nullptr) {
    if (!isStandardCursorId(id)) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    return reinterpret_cast<HCURSOR>(static_cast<ULONG_PTR>(id));
  }
  if (kwin32::findModuleResource(instance, kwin32::resourceTypeGroupCursor, id) == nullptr)
    return nullptr;
  std::lock_guard<std::mutex> lock(userMutex());
  // Starts one above 0xFFFF, the largest id a WORD holds, so no module handle equals a standard
  // cursor's. Loading one cursor twice gives two handles, each destroyed on its own.
  static ULONG_PTR nextHandle = 0x10000;
  auto cursor = reinterpret_cast<HCURSOR>(nextHandle);
  nextHandle += 4;
  loadedCursors()[cursor] = {instance, id};
  return cursor;
}

// The id is copied before the entry is erased, because the trace needs it after the lock is
// released.
BOOL DestroyCursor(HCURSOR cursor) {
  std::unique_lock<std::mutex> lock(userMutex());
  auto it = loadedCursors().find(cursor);
  if (it == loadedCursors().end()) {
    lock.unlock();
    kwin32::traceCall("DestroyCursor invalid");
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return FALSE;
  }
  WORD id = it->second.id;
  loadedCursors().erase(it);
  lock.unlock();
  kwin32::traceCall("DestroyCursor " + std::to_string(id));
  return TRUE;
}
