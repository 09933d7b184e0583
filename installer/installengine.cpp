/*
 * Answers the wizard's questions about the product, pages, fields and variables, and makes folders
 * that are recorded in the journal first. Description texts are found by fixed path and then
 * either copied as they stand or expanded by substituteVariables. That expansion, the conditions
 * and setVariable all look names up through getVariable, so they see the same current values. The
 * journal is one forward-moving stream: open must come first, then the first line, then the saved
 * variables.
 */
#include "installer/installengine.h"

#include "installer/conditionexpression.h"
#include "installer/installjournal.h"
#include "installer/installutils.h"
#include "installer/logsink.h"
#include "installer/stophook.h"

#include <wincrt.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr const char* productNamePath = "TanzoGroupInstallation/Desc/ProductDesc/Fullname";
constexpr const char* majorVersionPath = "TanzoGroupInstallation/Desc/ProductDesc/MajorVersion";
constexpr const char* minorVersionPath = "TanzoGroupInstallation/Desc/ProductDesc/MinorVersion";
constexpr const char* minestVersionPath = "TanzoGroupInstallation/Desc/ProductDesc/MinestVersion";
constexpr const char* websitePath = "TanzoGroupInstallation/Desc/ProductDesc/Website";
constexpr const char* supportEmailPath = "TanzoGroupInstallation/Desc/ProductDesc/Supportemail";
constexpr const char* installLogFilePath = "TanzoGroupInstallation/Installation/Uninstall/InstallLogFile";
constexpr const char* installBackupFilePath = "TanzoGroupInstallation/Installation/Uninstall/InstallBackupFile";
constexpr const char* uninstallCmdPath = "TanzoGroupInstallation/Installation/Uninstall/UninstallCmd";
constexpr const char* uninstallXmlFilePath = "TanzoGroupInstallation/Installation/Uninstall/UninstallXmlFile";

// Calls visit with every prefix of path that ends before a separator after its first three
// characters, shortest first: false when a visit answers false (the walk stops there) or the
// path is longer than 255 characters (a cut path would name another folder).
bool forEachFolderPrefix(const char* path, const std::function<bool(const char*)>& visit) {
  char prefix[256];
  const int length = formatBounded(prefix, sizeof(prefix), "%s", path);
  if (length < 0) return false;
  // Starting at 3 passes over a drive root such as "C:\". For "C:\a\b\c.txt" the visits are "C:\a"
  // and "C:\a\b"; the last part is visited only when a separator follows it, so a folder path must
  // end in one to be included.
  for (int i = 3; i < length; ++i) {
    if (prefix[i] != '/' && prefix[i] != '\\') continue;
    prefix[i] = '\0';
    const bool goOn = visit(prefix);
    // The cut is made in place, so the separator has to be restored before the walk goes on or
    // ends; otherwise every longer prefix would still stop here.
    prefix[i] = path[i];
    if (!goOn) return false;
  }
  return true;
}

// Appends text to buffer of size bytes, cut to size - 1 characters.
void appendCut(char* buffer, int size, const char* text) {
  // The buffer must already hold a terminated text, since the end of that text is where the new
  // one starts.
  size_t length = std::strlen(buffer);
  formatBounded(buffer + length, size - static_cast<int>(length), "%s", text);
}

}  // namespace

InstallEngine::InstallEngine() = default;

InstallEngine::~InstallEngine() = default;

// Keeps two cases apart for the callers: null means the element is missing, while an element
// without text gives an empty string and counts as found.
const char* InstallEngine::fixedPathText(const char* path) const {
  int element = description.findPathAfter(path, -1, nullptr);
  if (element < 0) return nullptr;
  const char* text = description.getText(element);
  return text ? text : "";
}

// The buffer is emptied before the lookup, so a caller that ignores the -1 still reads a
// terminated text. A text that had to be cut still answers 0.
int InstallEngine::copyFixedPath(const char* path, char* buffer, int size) const {
  if (size < 1) return -1;
  buffer[0] = '\0';
  const char* text = fixedPathText(path);
  if (!text) return -1;
  formatBounded(buffer, size, "%s", text);
  return 0;
}

int InstallEngine::substituteFixedPath(const char* path, char* buffer, int size) {
  if (size < 1) return -1;
  buffer[0] = '\0';
  const char* text = fixedPathText(path);
  return text ? substituteVariables(text, buffer, size) : -1;
}

int InstallEngine::getProductName(char* buffer, int size) { return copyFixedPath(productNamePath, buffer, size); }

int InstallEngine::getMajorVersion(char* buffer, int size) { return copyFixedPath(majorVersionPath, buffer, size); }

int InstallEngine::getVersionString(char* buffer, int size) {
  if (size < 1) return -1;
  buffer[0] = '\0';
  const char* parts[3] = {majorVersionPath, minorVersionPath, minestVersionPath};
  // Parts "2", "1" and "7" give "2.1.7" in a buffer of 16; a buffer of 4 ends up with "2.1", and
  // the answer is still 0.
  for (int i = 0; i < 3; ++i) {
    const char* text = fixedPathText(parts[i]);
    if (!text) return -1;
    appendCut(buffer, size, text);
    if (i < 2) appendCut(buffer, size, ".");
  }
  return 0;
}

int InstallEngine::getWebsite(char* buffer, int size) { return copyFixedPath(websitePath, buffer, size); }

int InstallEngine::getSupportEmail(char* buffer, int size) { return copyFixedPath(supportEmailPath, buffer, size); }

std::unique_ptr<char[]> InstallEngine::getAppIcon() {
  size_t size = 0;
  return getPackageEntry("AppIcon", &size);
}

int InstallEngine::getInstallLogFile(char* buffer, int size) {
  return substituteFixedPath(installLogFilePath, buffer, size);
}

int InstallEngine::getInstallBackupFile(char* buffer, int size) {
  return substituteFixedPath(installBackupFilePath, buffer, size);
}

int InstallEngine::getUninstallCmd(char* buffer, int size) { return substituteFixedPath(uninstallCmdPath, buffer, size); }

int InstallEngine::getUninstallXmlFile(char* buffer, int size) {
  return substituteFixedPath(uninstallXmlFilePath, buffer, size);
}

// The read's own result is not passed on, so callers have to judge by the returned pointer. The
// length goes through a local because size may be null.
std::unique_ptr<char[]> InstallEngine::getPackageEntry(const char* name, size_t* size) {
  std::unique_ptr<char[]> data;
  size_t length = 0;
  package.readEntryByName(name, &length, &data);
  if (size) *size = length;
  return data;
}

PageRecord InstallEngine::getPage(int index) { return pages.contains(index) ? pages[index] : PageRecord{}; }

int InstallEngine::getPageCount() { return pages.count(); }

int InstallEngine::getCurrentPage() { return currentPage; }

PageItem InstallEngine::getPageItem(int index) { return pageItems.contains(index) ? pageItems[index] : PageItem{}; }

int InstallEngine::getPageItemCount() { return pageItems.count(); }

FieldRecord InstallEngine::getField(int index) {
  if (!fields.contains(index)) return FieldRecord{};
  FieldRecord field = fields[index];
  // Evaluated anew on each call, so a changed variable can show or hide the field the next time it
  // is asked for. Only 0 hides it; a malformed condition (-1) leaves it visible.
  if (field.condition[0] != '\0' && checkCondition(field.condition) == 0) {
    field = FieldRecord{};
    // A zeroed record alone would name page 0, which is a real page.
    field.page = -1;
  }
  return field;
}

int InstallEngine::getFieldCount() { return fields.count(); }

int InstallEngine::open(const char* path, int64_t offset, int journalMode) {
  // Closed before the mode is looked at, because isJournalOpen tells a journal run from a package
  // run and an old stream would give the wrong answer.
  journalFile.reset();
  if (!journalMode) return package.open(path, offset);
  // Sharing is not denied, so the journal can be opened elsewhere while this stream stays open.
  // The offset plays no part in this mode.
  journalFile.reset(_fsopen(path, "r", _SH_DENYNO));
  return journalFile ? 0 : -1;
}

int InstallEngine::close() {
  package.close();
  journalFile.reset();
  return 0;
}

// Reads from the stream's current position, so it has to be the first read after open. Trimming
// comes before unescaping, so white space that was escaped in the line is kept.
bool InstallEngine::readJournalFirstLine(std::string* line) {
  if (!journalFile || !InstallJournal::readLine(journalFile.get(), line)) return false;
  while (!line->empty() && std::strchr(" \t\r\n", line->back())) line->pop_back();
  *line = InstallJournal::unescapeField(*line);
  return true;
}

int InstallEngine::getVariable(const char* name, char* out, int outSize) {
  int index = variables.find(name);
  // With no room in out the answer is still the slot, which makes a size of 0 a plain test for
  // existence.
  if (index < 0 || outSize <= 0) return index;
  std::memset(out, 0, static_cast<size_t>(outSize));
  formatBounded(out, outSize, "%s", variables.slot(index).value);
  return index;
}

int InstallEngine::setVariable(const char* name, const char* value) {
  char storedName[256];
  char storedValue[256];
  // The name is cut before the lookup, so a name longer than 255 characters finds the slot it was
  // stored under earlier instead of adding another.
  formatBounded(storedName, sizeof(storedName), "%s", name);
  formatBounded(storedValue, sizeof(storedValue), "%s", value);
  collapseSeparators(storedValue);
  char current[256];
  // Only the slot number of this lookup matters: -1 makes store append, any other number rewrites
  // that slot. The value read into current is dropped.
  variables.store(getVariable(storedName, current, sizeof(current)), storedName, storedValue);
  return 0;
}

// The answers from here to removeRecoveryRecord suit an engine without platform support: nothing
// earlier is found, and steps with nothing to do report success.
bool InstallEngine::isPreviousVersionInstalled() { return false; }

bool InstallEngine::runPreviousUninstaller() { return true; }

bool InstallEngine::writeUninstallEntry() { return true; }

void InstallEngine::fileInstalled(const char*, const FileEntry&) {}

bool InstallEngine::writeRecoveryRecord(const RecoveryRecord&) { return true; }

bool InstallEngine::readRecoveryRecord(RecoveryRecord*) { return false; }

bool InstallEngine::removeRecoveryRecord() { return true; }

int InstallEngine::isCancelled() { return cancelled; }

int InstallEngine::isFinished() { return finished; }

// Inserted values are not scanned again, so a "[B]" inside a value stays as it is. The limit is
// tested only between steps, so the last value may run past it: with limit 4 and V holding "wxyz",
// "ab[V]cd" gives "abwxyz".
int InstallEngine::expandVariables(const char* text, std::string* out, size_t limit) {
  out->clear();
  for (const char* c = text; *c != '\0' && out->size() < limit;) {
    if (*c != '[') {
      *out += *c++;
      continue;
    }
    const char* close = std::strchr(c + 1, ']');
    const char* end = close ? close : c + std::strlen(c);
    const std::string name(c + 1, end);
    char value[256];
    if (getVariable(name.c_str(), value, sizeof(value)) < 0) return -1;
    *out += value;
    // Without a closing bracket this moves to the terminator, which ends the loop.
    c = close ? close + 1 : end;
  }
  return 0;
}

int InstallEngine::substituteVariables(const char* text, char* out, int outSize) {
  if (outSize < 1) return -1;
  std::string expanded;
  const int result = expandVariables(text, &expanded, static_cast<size_t>(outSize - 1));
  // expandVariables can overshoot its limit by part of a value, so the length is cut again here.
  // On failure too, out is terminated and holds the part before the unknown name.
  const size_t length = std::min(expanded.size(), static_cast<size_t>(outSize - 1));
  std::memcpy(out, expanded.data(), length);
  out[length] = '\0';
  return result;
}

int InstallEngine::writeVariables(LogSink& journal) {
  logPrintf(journal, "NUMVARS\t%i", variables.count());
  for (int i = 0; i < variables.count(); ++i)
    InstallJournal::writeFields(journal, {"VAR", variables.slot(i).name, variables.slot(i).value});
  // Single writes are not checked in the loop; the sink's failure state is asked once at the end.
  return journal.hasFailed() ? -1 : 0;
}

int InstallEngine::readSavedVariables() {
  return journalFile ? InstallJournal::readVariables(journalFile.get(), *this) : -1;
}

int InstallEngine::checkCondition(const char* text) {
  if (text == nullptr || *text == '\0') return 1;
  char expanded[512];
  // References are replaced before parsing, so the values become part of the expression's own
  // text.
  if (substituteVariables(text, expanded, sizeof(expanded)) != 0) return 0;
  int position = 0;
  return ConditionExpression::parseOrExpression(expanded, &position);
}

int InstallEngine::createDirectories(const char* path, int* count) {
  *count = 0;
  // Prefixes come shortest first, so each parent exists before its child is made. After a failure,
  // count still tells how many folders were made before it.
  const bool made = forEachFolderPrefix(path, [count](const char* prefix) {
    if (pathExists(prefix)) return true;
    if (!makeDirectory(prefix)) return false;
    StopHook::passed("folder");
    ++*count;
    return true;
  });
  return made ? 0 : -1;
}

int InstallEngine::createRecordedDirectories(LogSink& journal, const std::string& directory) {
  int missing = 0;
  // This first pass only counts and never stops the walk, so it fails just for a path that is too
  // long, before anything is written or made.
  if (!forEachFolderPrefix(directory.c_str(), [&missing](const char* prefix) {
        missing += !pathExists(prefix);
        return true;
      }))
    return -1;
  // The record is written before the first folder is made, so a stop in between leaves a record
  // without its folders, never a folder without a record. For "C:\a\b\" with only "C:\a" present,
  // the count written is 1.
  if (missing > 0 && !InstallJournal::writeFields(journal, {"DIR", std::to_string(missing), directory})) return -1;
  int made = 0;
  return createDirectories(directory.c_str(), &made);
}
