// How the engine talks to the user: the wizard window or the console wizard. The engine decides
// what is shown; an implementation only shows it and passes clicks back. Flags are read in their
// low byte; implementations answer 0 unless stated.
#pragma once

class WizardUi {
 public:
  virtual ~WizardUi() = default;

  // Shows the interface and returns when it ends.
  virtual int run() = 0;
  // Called by the engine after run returns.
  virtual int end() = 0;
  // -1 without an engine.
  virtual int showPageFields(int page) = 0;
  virtual int showPageItems(int page) = 0;
  virtual int storeFields(int page) = 0;
  virtual int pageChanging(int currentPage) = 0;
  // 1 to cancel, 0 to go on.
  virtual int confirmCancel() = 0;
  virtual int setHelpText(const char* caption) = 0;
  virtual int setBackText(const char* caption) = 0;
  virtual int setNextText(const char* caption) = 0;
  virtual int setCancelText(const char* caption) = 0;
  virtual int enableHelp(int flag) = 0;
  virtual int enableBack(int flag) = 0;
  virtual int enableNext(int flag) = 0;
  virtual int enableCancel(int flag) = 0;
  // -1 when the button does not exist.
  virtual int showHelp(int flag) = 0;
  virtual int showBack(int flag) = 0;
  virtual int showNext(int flag) = 0;
  virtual int showCancel(int flag) = 0;
  // Percent 0-100; -1 when the page has no such bar.
  virtual int setOverallProgress(int percent) = 0;
  virtual int setCurrentProgress(int percent) = 0;
  virtual int setStatusText(const char* text) = 0;
  // Keeps the interface alive during long work; a nonzero answer stops the install driver's
  // file loop. The entry and file name and the loop position come from the install driver;
  // other callers pass nulls and zeros.
  virtual int pumpMessages(const char* entryName, const char* fileName, int index, int count) = 0;
  virtual int addListLine(const char* entryName, const char* fileName, const char* text, int index, int count) = 0;
  // Kinds: 0 OK and Cancel (1 for OK), 1 OK only (1), 2 Yes and No (1 for Yes); any other shows
  // OK only and answers 0.
  virtual int messageBox(const char* text, int kind) = 0;
};
