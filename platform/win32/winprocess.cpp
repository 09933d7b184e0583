#include "winprocess.h"

#include "winerror.h"
#include "winhooks.h"

#include <cstring>
#include <mutex>

namespace {

std::mutex& processMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::vector<kwin32::hooks::ProcessRecord>& started() {
  static auto* list = new std::vector<kwin32::hooks::ProcessRecord>;
  return *list;
}

std::vector<kwin32::hooks::ShellOpenRecord>& opened() {
  static auto* list = new std::vector<kwin32::hooks::ShellOpenRecord>;
  return *list;
}

std::string textOf(LPCSTR text) { return text ? text : ""; }

}  // namespace

namespace kwin32::hooks {

std::vector<ProcessRecord> processes() {
  std::lock_guard<std::mutex> lock(processMutex());
  return started();
}

std::vector<ShellOpenRecord> shellOpens() {
  std::lock_guard<std::mutex> lock(processMutex());
  return opened();
}

void clearProcesses() {
  std::lock_guard<std::mutex> lock(processMutex());
  started().clear();
  opened().clear();
}

}  // namespace kwin32::hooks

BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creationFlags, LPVOID, LPCSTR currentDirectory, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION information) {
  if (application == nullptr && commandLine == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(processMutex());
    started().push_back({textOf(application), textOf(commandLine), creationFlags, textOf(currentDirectory)});
  }
  if (information) {
    information->hProcess = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    information->hThread = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    information->dwProcessId = information->dwThreadId = 0;
  }
  return TRUE;
}

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR, INT) {
  std::lock_guard<std::mutex> lock(processMutex());
  opened().push_back({textOf(verb), textOf(file), textOf(parameters)});
  return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(33));
}

int MultiByteToWideChar(UINT, DWORD, LPCSTR text, int count, LPWSTR wide, int wideMax) {
  if (text == nullptr || count == 0 || count < -1 || wideMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length = count == -1 ? std::strlen(text) + 1 : static_cast<size_t>(count);
  if (wideMax == 0) return static_cast<int>(length);
  if (length > static_cast<size_t>(wideMax)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < length; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  return static_cast<int>(length);
}
