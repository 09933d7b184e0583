/*
 * Keeps a process-wide clipboard that holds one block of text. Callers open it, empty or set it,
 * and close it; changing or fetching the data requires it to be open, while the format query and
 * the test hooks do not. One mutex guards the shared record, and the clipboard owns the stored
 * block until it is replaced or emptied.
 */
#include "winclipboard.h"

#include "winerror.h"
#include "winglobal.h"
#include "winhooks.h"

#include <cstring>
#include <mutex>

namespace {

struct Clipboard {
  bool open = false;
  bool failOpen = false;
  HGLOBAL text = nullptr;
};

std::mutex& clipboardMutex() {
  // Allocated and never deleted, so it stays usable during static destruction at exit.
  static auto* mutex = new std::mutex;
  return *mutex;
}

Clipboard& clipboard() {
  static auto* state = new Clipboard;
  return *state;
}

}  // namespace

namespace kwin32::hooks {

void setClipboardOpenFails(bool fails) {
  std::lock_guard<std::mutex> lock(clipboardMutex());
  clipboard().failOpen = fails;
}

std::optional<std::string> clipboardText() {
  std::lock_guard<std::mutex> lock(clipboardMutex());
  if (clipboard().text == nullptr) return std::nullopt;
  size_t size = GlobalSize(clipboard().text);
  const char* bytes = static_cast<const char*>(GlobalLock(clipboard().text));
  // Stops at the first zero byte or at the block's size, so text without a terminator is not read
  // past its end.
  std::string text(bytes, strnlen(bytes, size));
  GlobalUnlock(clipboard().text);
  return text;
}

}  // namespace kwin32::hooks

BOOL OpenClipboard(HWND) {
  std::lock_guard<std::mutex> lock(clipboardMutex());
  // A second open fails until CloseClipboard, even from the same caller, as the window argument is
  // ignored.
  if (clipboard().failOpen || clipboard().open) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  clipboard().open = true;
  return TRUE;
}

BOOL CloseClipboard() {
  std::lock_guard<std::mutex> lock(clipboardMutex());
  if (!clipboard().open) return FALSE;
  clipboard().open = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  std::lock_guard<std::mutex> lock(clipboardMutex());
  if (!clipboard().open) return FALSE;
  if (clipboard().text) GlobalFree(clipboard().text);
  clipboard().text = nullptr;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  bool movable = false;
  std::lock_guard<std::mutex> lock(clipboardMutex());
  if (!clipboard().open || format != CF_TEXT || !kwin32::isGlobalBlock(data, &movable) || !movable) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Setting the block already held must not free it, or the clipboard would keep a dead handle.
  if (clipboard().text && clipboard().text != data) GlobalFree(clipboard().text);
  clipboard().text = data;
  return data;
}

HANDLE GetClipboardData(UINT format) {
  std::lock_guard<std::mutex> lock(clipboardMutex());
  // The block stays owned by the clipboard, so the caller must not free it.
  return clipboard().open && format == CF_TEXT ? clipboard().text : nullptr;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  std::lock_guard<std::mutex> lock(clipboardMutex());
  return format == CF_TEXT && clipboard().text != nullptr;
}
