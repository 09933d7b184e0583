// The wizard on the console: asks once for every field's value, then presses Next for the user
// until the engine is finished or cancelled, printing the drivers' action lines and turning
// message boxes into typed answers. Quiet asks nothing and answers every question yes.
#pragma once

#include "installer/wizardui.h"

#include <cstdio>
#include <string>

class InstallEngineBase;

class ConsoleWizard : public WizardUi {
 public:
  // Questions are written to out and answers read from in, a line each.
  explicit ConsoleWizard(FILE* in = stdin, FILE* out = stdout) : in(in), out(out) {}

  void setEngine(InstallEngineBase* engine) { this->engine = engine; }
  void setQuiet(bool quiet) { this->quiet = quiet; }
  bool isRunning() const { return running; }

  // Asks for the fields (unless quiet) and drives the engine to its end: 0, -1 without an engine.
  int run() override;
  int end() override;
  int showPageFields(int page) override;
  int showPageItems(int page) override;
  int storeFields(int page) override;
  int pageChanging(int currentPage) override;
  // Never cancels.
  int confirmCancel() override;
  int setHelpText(const char* caption) override;
  int setBackText(const char* caption) override;
  int setNextText(const char* caption) override;
  int setCancelText(const char* caption) override;
  int enableHelp(int flag) override;
  int enableBack(int flag) override;
  int enableNext(int flag) override;
  int enableCancel(int flag) override;
  int showHelp(int flag) override;
  int showBack(int flag) override;
  int showNext(int flag) override;
  int showCancel(int flag) override;
  int setOverallProgress(int percent) override;
  int setCurrentProgress(int percent) override;
  int setStatusText(const char* text) override;
  int pumpMessages(const char* entryName, const char* fileName, int index, int count) override;
  // Prints the text on a line of its own.
  int addListLine(const char* entryName, const char* fileName, const char* text, int index, int count) override;
  // Prints the text and the kind's prompt and reads the answer: kind 0 "ok" (any case) 1, kind 1
  // always 1, kind 2 "yes" (any case) 1, else 0. Quiet: 1 with nothing printed.
  int messageBox(const char* text, int kind) override;

 private:
  // One answer line without its line end, after prompt. A line longer than 511 characters is
  // refused whole and the prompt asked again; the end of the input reads as an empty line.
  std::string readAnswer(const char* prompt);

  FILE* in;
  FILE* out;
  InstallEngineBase* engine = nullptr;
  bool quiet = false;
  bool running = false;
};
