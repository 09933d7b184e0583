/*
 * Turns each call of the engine into one line of text, so that a test can compare the whole
 * conversation as plain strings. The overrides format their arguments and go through record, which
 * appends the line and hands back the answer; calls that ask nothing answer 0. Answers to
 * questions come off the front of the scripted queues, so a test fills them in the order in which
 * the questions will be asked. run records itself before it starts the session, so whatever the
 * session calls is listed after it.
 */
#include "recordingwizard.h"

namespace {

// A null pointer is recorded as (null), because a std::string cannot be built from one; an empty
// text stays empty, so the record tells the two apart.
std::string textOf(const char* text) { return text ? text : "(null)"; }

// Takes the answer out of the caller's queue: with 0 and 1 queued and a fallback of 5, three calls
// return 0, 1 and 5.
int next(std::deque<int>& answers, int fallback) {
  if (answers.empty()) return fallback;
  int answer = answers.front();
  answers.pop_front();
  return answer;
}

}  // namespace

int RecordingWizard::record(const std::string& line, int answer) {
  calls.push_back(line);
  return answer;
}

int RecordingWizard::run() {
  record("run");
  return session ? session() : 0;
}

int RecordingWizard::end() { return record("end"); }
int RecordingWizard::showPageFields(int page) { return record("showPageFields " + std::to_string(page)); }
int RecordingWizard::showPageItems(int page) { return record("showPageItems " + std::to_string(page)); }
int RecordingWizard::storeFields(int page) { return record("storeFields " + std::to_string(page)); }
int RecordingWizard::pageChanging(int currentPage) { return record("pageChanging " + std::to_string(currentPage)); }
int RecordingWizard::confirmCancel() { return record("confirmCancel", next(confirmAnswers, 0)); }
int RecordingWizard::setHelpText(const char* caption) { return record("setHelpText " + textOf(caption)); }
int RecordingWizard::setBackText(const char* caption) { return record("setBackText " + textOf(caption)); }
int RecordingWizard::setNextText(const char* caption) { return record("setNextText " + textOf(caption)); }
int RecordingWizard::setCancelText(const char* caption) { return record("setCancelText " + textOf(caption)); }
// The enable and show calls record only the low byte of the flag: 0x101 reads as 1, 0x100 as 0 and
// -1 as 255.
int RecordingWizard::enableHelp(int flag) { return record("enableHelp " + std::to_string(flag & 0xff)); }
int RecordingWizard::enableBack(int flag) { return record("enableBack " + std::to_string(flag & 0xff)); }
int RecordingWizard::enableNext(int flag) { return record("enableNext " + std::to_string(flag & 0xff)); }
int RecordingWizard::enableCancel(int flag) { return record("enableCancel " + std::to_string(flag & 0xff)); }
int RecordingWizard::showHelp(int flag) { return record("showHelp " + std::to_string(flag & 0xff)); }
int RecordingWizard::showBack(int flag) { return record("showBack " + std::to_string(flag & 0xff)); }
int RecordingWizard::showNext(int flag) { return record("showNext " + std::to_string(flag & 0xff)); }
int RecordingWizard::showCancel(int flag) { return record("showCancel " + std::to_string(flag & 0xff)); }
int RecordingWizard::setOverallProgress(int percent) { return record("setOverallProgress " + std::to_string(percent)); }
int RecordingWizard::setCurrentProgress(int percent) { return record("setCurrentProgress " + std::to_string(percent)); }
int RecordingWizard::setStatusText(const char* text) { return record("setStatusText " + textOf(text)); }

int RecordingWizard::pumpMessages(const char* entryName, const char* fileName, int index, int count) {
  return record("pumpMessages " + textOf(entryName) + " " + textOf(fileName) + " " + std::to_string(index) + " " +
                std::to_string(count));
}

int RecordingWizard::addListLine(const char* entryName, const char* fileName, const char* text, int index, int count) {
  // The text is kept a second time on its own, so a test can check the list without the names and
  // counts.
  listLines.push_back(textOf(text));
  return record("addListLine " + textOf(entryName) + " " + textOf(fileName) + " " + textOf(text) + " " +
                std::to_string(index) + " " + std::to_string(count));
}

int RecordingWizard::messageBox(const char* text, int kind) {
  // The answer is taken before the kind is checked, so a box of a kind outside 0 to 2 uses up a
  // scripted answer too, although it returns 0.
  int answer = next(messageBoxAnswers, 1);
  if (kind < 0 || kind > 2) answer = 0;
  return record("messageBox " + std::to_string(kind) + " " + textOf(text), answer);
}
