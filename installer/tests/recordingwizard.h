// A wizard for the engine's tests: records every call as a line ("enableNext 1", "setNextText
// Finish") and answers questions by script, like a user who clicks the scripted buttons.
#pragma once

#include "installer/wizardui.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

class RecordingWizard : public WizardUi {
 public:
  // Answers of the coming message boxes and cancel confirmations, in order; once used up,
  // message boxes answer 1 and confirmations 0.
  std::deque<int> messageBoxAnswers;
  std::deque<int> confirmAnswers;
  // Runs inside run(), as the user's session; run answers its result (0 without one).
  std::function<int()> session;

  std::vector<std::string> calls;
  std::vector<std::string> listLines;

  int run() override;
  int end() override;
  int showPageFields(int page) override;
  int showPageItems(int page) override;
  int storeFields(int page) override;
  int pageChanging(int currentPage) override;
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
  int addListLine(const char* entryName, const char* fileName, const char* text, int index, int count) override;
  int messageBox(const char* text, int kind) override;

 private:
  int record(const std::string& line, int answer = 0);
};
