/*
 * Asks the engine about each listed program and does not stop at the first one running, so a
 * report names them all.
 */
#include "installer/pagehandler.h"

#include "installer/installengine.h"
#include "installer/wizardui.h"

int RunningAppsCheck::check(InstallEngine* engine, WizardUi* wizard) {
  if (!engine || !wizard) return 1;
  int result = 1;
  for (const std::string& program : programs) {
    if (!engine->isProcessRunning(program.c_str())) continue;
    result = 0;
    if (report) wizard->addListLine(nullptr, nullptr, program.c_str(), 0, 0);
  }
  return result;
}
