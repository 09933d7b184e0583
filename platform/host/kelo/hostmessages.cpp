/*
 * Drains the recorded message boxes and then the system log into one text stream, clearing each
 * record once it is listed, so that a later call shows only newer messages.
 */
#include "host/kelo/hostmessages.h"

#include "host/coreinterface.h"
#include "winhooks.h"

#include <ostream>
#include <string>

namespace {

// Message texts end in line breaks of their own; the listing ends each line once.
std::string oneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

} // namespace

bool showHostMessages(std::ostream &stream) {
  bool errorBox = false;
  for (const kwin32::hooks::MessageBoxRecord &box : kwin32::hooks::messageBoxes()) {
    stream << "kelo: " << box.caption << ": " << oneLine(box.text) << "\n";
    // The icon is a number within the mask, not a single flag: a warning's 0x30 contains the
    // error's bit 0x10, so the whole field is compared.
    errorBox = errorBox || (box.type & MB_ICONMASK) == MB_ICONERROR;
  }
  kwin32::hooks::clearMessageBoxes();
  LogSys *log = GetCOREInterface()->Log();
  for (const LogSys::Entry &entry : log->entries())
    if (entry.type & (SYSLOG_ERROR | SYSLOG_WARN))
      stream << "kelo: " << (entry.type & SYSLOG_ERROR ? "" : "warning: ")
             << (entry.title.empty() ? "" : entry.title + ": ") << oneLine(entry.text) << "\n";
  log->clearEntries();
  stream.flush();
  return errorBox;
}
