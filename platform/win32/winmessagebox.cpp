/*
 * Records message boxes in place of showing them. MessageBoxA appends to a list and answers with a
 * scripted value; the hook functions set that value and copy or clear the list. One mutex guards
 * both.
 */
#include "winmessagebox.h"

#include "winhooks.h"

#include <mutex>

namespace {

std::mutex boxMutex;
int scriptedAnswer = IDOK;
std::vector<kwin32::hooks::MessageBoxRecord>& boxes() {
  static auto* shown = new std::vector<kwin32::hooks::MessageBoxRecord>;  // threads outlive statics
  return *shown;
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::lock_guard<std::mutex> lock(boxMutex);
  // A null caption is recorded as "Error", a null text as an empty string.
  boxes().push_back({owner, text != nullptr ? text : "", caption != nullptr ? caption : "Error", type});
  return scriptedAnswer;
}

namespace kwin32::hooks {

void setMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> lock(boxMutex);
  scriptedAnswer = answer;
}

std::vector<MessageBoxRecord> messageBoxes() {
  std::lock_guard<std::mutex> lock(boxMutex);
  return boxes();
}

void clearMessageBoxes() {
  std::lock_guard<std::mutex> lock(boxMutex);
  boxes().clear();
}

}  // namespace kwin32::hooks
