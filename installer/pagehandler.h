// What keeps the user on a wizard page: a page with a handler is left only when its check
// answers nonzero.
#pragma once

#include <string>
#include <vector>

class InstallEngine;
class WizardUi;

class PageHandler {
 public:
  virtual ~PageHandler() = default;
  // Nonzero when nothing keeps the user on the page.
  virtual int check(InstallEngine* engine, WizardUi* wizard) = 0;
};

// Holds the user on a page while one of its programs runs.
class RunningAppsCheck : public PageHandler {
 public:
  // 1 when none of the programs runs (or without an engine or wizard), else 0; with report set,
  // each running program's name is added to the wizard's list.
  int check(InstallEngine* engine, WizardUi* wizard) override;

  std::vector<std::string> programs;
  bool report = false;
};
