/*
 * Plays the file and font dialogs without a user. Tests queue answers; each dialog call records
 * what it was asked, takes the oldest answer of its kind and writes it into the caller's
 * structure. The queues, the records and the last error form one shared state behind one mutex, so
 * an answer must be queued before the call that is to use it.
 */
#include "wincommdlg.h"

#include "winhooks.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

struct CommonDialogs {
  std::deque<std::optional<std::string>> fileAnswers;
  std::deque<std::optional<LOGFONTA>> fontAnswers;
  std::vector<kwin32::hooks::FileDialogRecord> files;
  std::vector<LOGFONTA> fonts;
  DWORD lastError = 0;
};

std::mutex& dialogsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// The reference is used only while dialogsMutex is held. The object is never deleted, so it
// outlives static destruction.
CommonDialogs& state() {
  static auto* dialogs = new CommonDialogs;
  return *dialogs;
}

// The filter is pairs of terminated texts, ended by an empty text.
std::vector<std::pair<std::string, std::string>> filterPairs(LPCSTR filter) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (filter && *filter) {
    std::string description = filter;
    filter += description.size() + 1;
    std::string pattern = filter;
    filter += pattern.size() + 1;
    pairs.emplace_back(description, pattern);
    // An empty pattern means that the list's end has just been passed, so reading on would leave
    // the filter's memory.
    if (pattern.empty()) break;
  }
  return pairs;
}

BOOL fileDialog(LPOPENFILENAMEA dialog, bool save) {
  if (dialog == nullptr || dialog->lpstrFile == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(dialogsMutex());
  state().lastError = 0;
  state().files.push_back({save, dialog->lpstrTitle ? dialog->lpstrTitle : "", filterPairs(dialog->lpstrFilter),
                           dialog->lpstrDefExt ? dialog->lpstrDefExt : "", dialog->lpstrFile, dialog->Flags});
  std::optional<std::string> answer;
  if (!state().fileAnswers.empty()) {
    answer = state().fileAnswers.front();
    state().fileAnswers.pop_front();
  }
  // An empty queue and a queued empty optional both mean Cancel.
  if (!answer) return FALSE;
  // The terminator counts too: a 12-character name needs nMaxFile of at least 13. The answer has
  // already left the queue and is not tried again.
  if (answer->size() + 1 > dialog->nMaxFile) {
    state().lastError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::memcpy(dialog->lpstrFile, answer->c_str(), answer->size() + 1);
  size_t slash = answer->find_last_of("\\/");
  size_t dot = answer->find_last_of('.');
  dialog->nFileOffset = static_cast<WORD>(slash == std::string::npos ? 0 : slash + 1);
  // For c:\dir\a.txt the name starts at 7 and the extension at 9. A dot inside a folder name does
  // not count: c:\a.b\file gives 11, the index of the terminator.
  dialog->nFileExtension =
      static_cast<WORD>(dot == std::string::npos || dot < dialog->nFileOffset ? answer->size() : dot + 1);
  return TRUE;
}

}  // namespace

namespace kwin32::hooks {

void queueFileDialogAnswer(std::optional<std::string> answer) {
  std::lock_guard<std::mutex> lock(dialogsMutex());
  state().fileAnswers.push_back(std::move(answer));
}

std::vector<FileDialogRecord> fileDialogs() {
  std::lock_guard<std::mutex> lock(dialogsMutex());
  return state().files;
}

void queueFontDialogAnswer(std::optional<LOGFONTA> answer) {
  std::lock_guard<std::mutex> lock(dialogsMutex());
  state().fontAnswers.push_back(answer);
}

std::vector<LOGFONTA> fontDialogs() {
  std::lock_guard<std::mutex> lock(dialogsMutex());
  return state().fonts;
}

// Drops unused answers as well as records, so that nothing queued by one test reaches the next.
void clearCommonDialogs() {
  std::lock_guard<std::mutex> lock(dialogsMutex());
  state() = CommonDialogs{};
}

}  // namespace kwin32::hooks

BOOL GetOpenFileNameA(LPOPENFILENAMEA dialog) { return fileDialog(dialog, false); }

BOOL GetSaveFileNameA(LPOPENFILENAMEA dialog) { return fileDialog(dialog, true); }

BOOL ChooseFontA(LPCHOOSEFONTA dialog) {
  if (dialog == nullptr || dialog->lpLogFont == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(dialogsMutex());
  state().fonts.push_back(*dialog->lpLogFont);
  std::optional<LOGFONTA> answer;
  if (!state().fontAnswers.empty()) {
    answer = state().fontAnswers.front();
    state().fontAnswers.pop_front();
  }
  if (!answer) return FALSE;
  *dialog->lpLogFont = *answer;
  // Tenths of a point, rounded to nearest by the added 48: a height of -13 gives (9360 + 48) / 96
  // = 98, or 9.8 points.
  dialog->iPointSize = (std::abs(static_cast<int>(answer->lfHeight)) * 72 * 10 + 48) / 96;
  return TRUE;
}

DWORD CommDlgExtendedError() {
  std::lock_guard<std::mutex> lock(dialogsMutex());
  return state().lastError;
}
