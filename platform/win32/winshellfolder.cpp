/*
 * Plays the shell's folder dialog from a queue rather than on a screen. SHBrowseForFolderA records
 * the request, takes the oldest queued answer and packs it into a heap-allocated item list, which
 * SHGetPathFromIDListA reads back and CoTaskMemFree releases. Queue and record are one state for
 * all threads, reached only under folderMutex.
 */
#include "winshellfolder.h"

#include "winhooks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

// The platform's item list: one folder's path.
struct _ITEMIDLIST {
  char path[MAX_PATH];
};

namespace {

struct FolderDialogs {
  std::deque<std::optional<std::string>> answers;
  std::vector<kwin32::hooks::FolderDialogRecord> shown;
};

std::mutex folderMutex;

FolderDialogs& folderDialogState() {
  static auto* state = new FolderDialogs;  // threads outlive statics
  return *state;
}

// Copies text into a buffer of MAX_PATH bytes, cut to fit.
void copyPath(char* buffer, const std::string& text) {
  // The last byte is kept for the terminator, so a text of MAX_PATH bytes or more loses its end
  // without an error.
  const size_t count = std::min(text.size(), static_cast<size_t>(MAX_PATH - 1));
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
}

}  // namespace

namespace kwin32::hooks {

void queueFolderDialogAnswer(std::optional<std::string> answer) {
  std::lock_guard<std::mutex> lock(folderMutex);
  folderDialogState().answers.push_back(std::move(answer));
}

std::vector<FolderDialogRecord> folderDialogs() {
  std::lock_guard<std::mutex> lock(folderMutex);
  return folderDialogState().shown;
}

void clearFolderDialogs() {
  std::lock_guard<std::mutex> lock(folderMutex);
  folderDialogState() = FolderDialogs{};
}

}  // namespace kwin32::hooks

LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info) {
  if (info == nullptr) return nullptr;
  // Stays empty both when nothing is queued and when an empty answer was queued; either way the
  // dialog counts as cancelled, though it is still recorded.
  std::optional<std::string> answer;
  {
    std::lock_guard<std::mutex> lock(folderMutex);
    folderDialogState().shown.push_back(
        {info->hwndOwner, info->pidlRoot, info->ulFlags, info->lpszTitle ? info->lpszTitle : ""});
    if (!folderDialogState().answers.empty()) {
      answer = folderDialogState().answers.front();
      folderDialogState().answers.pop_front();
    }
  }
  if (!answer) return nullptr;
  // Must come from the C heap, because CoTaskMemFree hands it to std::free.
  auto* list = static_cast<LPITEMIDLIST>(std::calloc(1, sizeof(ITEMIDLIST)));
  if (list == nullptr) return nullptr;
  copyPath(list->path, *answer);
  if (info->pszDisplayName != nullptr) {
    // For "C:\Games\Kelo" the last separator is at 8, so the name is "Kelo"; a path that ends in a
    // separator gives an empty name.
    const size_t separator = answer->find_last_of("\\/");
    copyPath(info->pszDisplayName, separator == std::string::npos ? *answer : answer->substr(separator + 1));
  }
  return list;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path) {
  if (list == nullptr || path == nullptr) return FALSE;
  copyPath(path, list->path);
  return TRUE;
}

void CoTaskMemFree(LPVOID memory) { std::free(memory); }
