/*
 * Undoes the creation of nested folders by cutting the path at its separators from the right and
 * removing what remains each time. It uses up path and count as it goes, so a second call would
 * continue from the shortened path.
 */
#include "installer/createddirectory.h"

#include "installer/installutils.h"
#include "installer/logsink.h"
#include "installer/stophook.h"
#include "installer/wizardui.h"

#include <windows.h>

int CreatedDirectory::remove(LogSink& log, WizardUi* ui, bool goneIsRemoved) {
  int result = 0;
  // Index 0 is not examined, so a leading separator is never cut off. "C:/a/b/" with count 2
  // removes "C:/a/b" and then "C:/a".
  for (size_t i = path.size(); count > 0 && i-- > 1;) {
    if (path[i] != '/' && path[i] != '\\') continue;
    --count;
    path.resize(i);
    const bool removed = RemoveDirectoryA(path.c_str()) || (goneIsRemoved && !pathExists(path.c_str()));
    if (removed) StopHook::passed("folder");
    logPrintf(log, "Dir: %s (%s)", path.c_str(), removed ? "ok" : "failed");
    if (!removed) result = 1;
    if (!ui) continue;
    ui->pumpMessages(nullptr, nullptr, 0, 0);
    ui->addListLine(nullptr, nullptr, ((removed ? "Remove " : "FAILED to remove ") + path).c_str(), 0, 0);
  }
  return result;
}
