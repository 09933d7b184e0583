/*
 * Runs an installation engine from a text console. run first offers the fields for editing, then
 * shows the current page and presses Next until the engine reports an end or refuses to go on.
 * Meanwhile the engine is handed this object as its wizard, so list lines and questions come back
 * through addListLine and messageBox. Typed input goes through readAnswer, and setEngine must come
 * before run.
 */
#include "installer/consolewizard.h"

#include "installer/installenginebase.h"

#include <strings.h>

namespace {

// The longest answer a 512-byte line buffer holds.
constexpr size_t kMaxAnswer = 511;

}  // namespace

std::string ConsoleWizard::readAnswer(const char* prompt) {
  for (;;) {
    std::fputs(prompt, out);
    std::fflush(out);
    std::string line;
    bool tooLong = false;
    // An int, because EOF has to differ from each possible byte.
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
      // Keeps one character more than allowed, so that 511 characters followed by a carriage
      // return still pass once it is removed. The rest of a longer line is read and dropped, so
      // the next try starts on a fresh line.
      if (line.size() < kMaxAnswer + 1)
        line.push_back(static_cast<char>(c));
      else
        tooLong = true;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!tooLong && line.size() <= kMaxAnswer) return line;
    std::fprintf(out, "\nThe answer is longer than %zu characters; type it again.\n", kMaxAnswer);
    // Asking again at the end of the input would loop forever.
    if (c == EOF) return std::string();
  }
}

int ConsoleWizard::run() {
  if (!engine) return -1;
  // Stays true after run returns, until end is called.
  running = true;
  std::fputs("Starting installation.\n", out);
  if (!quiet) {
    const int count = engine->getFieldCount();
    for (int i = 0; i < count; ++i) {
      const FieldRecord field = engine->getField(i);
      char value[512] = {};
      // A variable that cannot be fetched is shown as empty.
      if (engine->getVariable(field.variable, value, sizeof(value)) != 0) value[0] = '\0';
      std::fprintf(out, "%s=%s\n", field.label, value);
      const std::string answer = readAnswer("Type new value or <Enter> to keep the default: ");
      // An empty answer, which the end of the input also gives, leaves the variable alone.
      if (!answer.empty()) engine->setVariable(field.variable, answer.c_str());
    }
  }
  engine->showPage(engine->getCurrentPage(), this);
  while (!engine->isCancelled() && !engine->isFinished()) {
    // A refusal has to leave the loop, or the same step could be pressed without end. run still
    // returns 0 then; only the printed line tells the difference.
    if (engine->nextPressed(this) != 0) {
      std::fputs("Installation cannot continue.\n", out);
      std::fflush(out);
      return 0;
    }
  }
  // Finished is not done: a run whose changes failed, or were undone, did not install.
  std::fputs(engine->isCancelled()              ? "Installation was cancelled.\n"
             : engine->getDriverResult() != 0 ? "Installation failed.\n"
                                              : "Installation completed.\n",
             out);
  std::fflush(out);
  return 0;
}

int ConsoleWizard::end() {
  running = false;
  return 0;
}

// The console has no pages, buttons or progress bars, so these calls ignore their arguments and
// answer 0.
int ConsoleWizard::showPageFields(int) { return 0; }
int ConsoleWizard::showPageItems(int) { return 0; }
int ConsoleWizard::storeFields(int) { return 0; }
int ConsoleWizard::pageChanging(int) { return 0; }
int ConsoleWizard::confirmCancel() { return 0; }
int ConsoleWizard::setHelpText(const char*) { return 0; }
int ConsoleWizard::setBackText(const char*) { return 0; }
int ConsoleWizard::setNextText(const char*) { return 0; }
int ConsoleWizard::setCancelText(const char*) { return 0; }
int ConsoleWizard::enableHelp(int) { return 0; }
int ConsoleWizard::enableBack(int) { return 0; }
int ConsoleWizard::enableNext(int) { return 0; }
int ConsoleWizard::enableCancel(int) { return 0; }
int ConsoleWizard::showHelp(int) { return 0; }
int ConsoleWizard::showBack(int) { return 0; }
int ConsoleWizard::showNext(int) { return 0; }
int ConsoleWizard::showCancel(int) { return 0; }
int ConsoleWizard::setOverallProgress(int) { return 0; }
int ConsoleWizard::setCurrentProgress(int) { return 0; }
int ConsoleWizard::setStatusText(const char*) { return 0; }
int ConsoleWizard::pumpMessages(const char*, const char*, int, int) { return 0; }

int ConsoleWizard::addListLine(const char*, const char*, const char* text, int, int) {
  std::fprintf(out, "%s\n", text ? text : "");
  // Flushed line by line so that progress shows as it happens, even when out is buffered.
  std::fflush(out);
  return 0;
}

int ConsoleWizard::messageBox(const char* text, int kind) {
  if (quiet) return 1;
  std::fprintf(out, "%s\n", text ? text : "");
  switch (kind) {
    case 0:
      // Anything but the expected word counts as a refusal, including the empty answer at the end
      // of the input; the yes or no question below works alike.
      return strcasecmp(readAnswer("Type 'ok' or 'cancel': ").c_str(), "ok") == 0 ? 1 : 0;
    case 1:
      readAnswer("Press <Enter>");
      return 1;
    case 2:
      return strcasecmp(readAnswer("Type 'yes' or 'no' :").c_str(), "yes") == 0 ? 1 : 0;
    default:
      readAnswer("");
      return 0;
  }
}
