// Loading the installation description into the engine's model, and the run around it.
#include "installer/installengine.h"

#include "installer/installutils.h"
#include "installer/stophook.h"
#include "installer/wizardui.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void logLine(LogSink* log, const char* text) {
  // The text goes through "%s", so a percent sign in it is not taken for a format.
  if (log) logPrintf(*log, "%s", text);
}

// Copies text (none: empty) into a record field, cut to fit with its NUL.
template <size_t size>
void copyField(char (&field)[size], const char* text) {
  // The bound is deduced from the array's type and so follows the field's declaration: a 512-byte
  // field keeps at most 511 characters.
  formatBounded(field, static_cast<int>(size), "%s", text ? text : "");
}

// The fallback serves only a missing attribute. Text that is not a number gives 0, and "12px"
// gives 12.
int decimalOr(const char* text, int fallback) { return text ? std::atoi(text) : fallback; }

// A null equals nothing, not even another null.
bool equalIgnoringCase(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

int fieldType(const char* type) {
  if (equalIgnoringCase(type, "Directory")) return fieldDirectory;
  if (equalIgnoringCase(type, "CheckBox")) return fieldCheckBox;
  if (equalIgnoringCase(type, "RadioButtons")) return fieldRadioButtons;
  // A missing type ends here as well as an unknown one.
  return fieldOther;
}

}  // namespace

int InstallEngine::run(WizardUi* wizard, LogSink* log) {
  if (!wizard) {
    logLine(log, "No installer UI handler specified");
    return -1;
  }
  // Kept for the steps that get no log argument, such as install, which reports its failures
  // through it.
  runLog = log;
  std::string text;
  if (!readDescriptionText(&text, log)) return -1;
  logLine(log, "Parsing installation file");
  description.parse(text.c_str());
  text.clear();
  // A run of this product stopped midway is ended first, before anything else is changed.
  recoverStoppedRun();
  StopHook::passed("recovery");
  if (!loadModel(wizard, log)) return -1;
  logLine(log, "Starting installation UI");
  currentPage = 0;
  int result = wizard->run();
  logLine(log, "Ending installation UI");
  // The wizard is ended after a failed run too, and the run's own result is what the caller gets.
  wizard->end();
  if (result != 0) logLine(log, "There were errors during the installation");
  return result;
}

bool InstallEngine::readDescriptionText(std::string* text, LogSink* log) {
  // An open journal means an uninstall. An installation takes install.xml from the package; an
  // uninstall reads the file named on the journal's first line, which install wrote there.
  if (!isJournalOpen()) {
    logLine(log, "Decompressing installation file");
    size_t size = 0;
    std::unique_ptr<char[]> data;
    if (package.readEntryByName("install.xml", &size, &data) != 0) {
      logLine(log, "Error decompressing installation file");
      logLine(log, "Cannot continue due to error(s)");
      return false;
    }
    text->assign(data.get(), size);
    return true;
  }
  logLine(log, "Reading installation file name from action log");
  std::string path;
  if (!readJournalFirstLine(&path)) {
    logLine(log, "Could not obtain installation file from action log");
    return false;
  }
  logLine(log, "Reading installation file");
  if (readTextFile(path.c_str(), text) != 0) {
    logLine(log, "Error reading installation file");
    logLine(log, "Cannot continue due to error(s)");
    return false;
  }
  return true;
}

bool InstallEngine::loadModel(WizardUi* wizard, LogSink* log) {
  logLine(log, "Getting product description");
  // Without a product description or a dialogs element the load fails, and run returns before the
  // wizard starts.
  if (description.findElement("ProductDesc", -1) < 0) return false;
  logLine(log, "Getting file sets");
  loadFileSets();
  logLine(log, "Getting UI dialogs");
  int dialogs = description.findElement(isJournalOpen() ? "UninstallDialogs" : "Dialogs", -1);
  if (dialogs < 0) return false;
  // Pages must be loaded before fields, because loadFields finds each field's page by searching
  // this list.
  loadPages(dialogs);
  logLine(log, "Getting fields");
  if (!isJournalOpen()) loadFields();
  logLine(log, "Initializing default values");
  return initDefaultValues(wizard) == 0;
}

void InstallEngine::loadFileSets() {
  for (int type = description.findElement("InstallType", -1); type >= 0;
       type = description.findElement("InstallType", type)) {
    InstallTypeRecord record{};
    copyField(record.name, description.getAttribute(type, "Name"));
    copyField(record.desc, description.getText(description.findPath(type, "Desc")));
    record.defaultValue = decimalOr(description.getAttribute(type, "Default"), 0);
    record.editFileSets = decimalOr(description.getAttribute(type, "EditFileSets"), 0);
    installTypes.append(record);
  }
  for (int set = description.findElement("FileSet", -1); set >= 0; set = description.findElement("FileSet", set)) {
    const char* name = description.getAttribute(set, "Name");
    // A set without a name is left out together with its files.
    if (!name) continue;
    FileSetRecord record{};
    copyField(record.name, name);
    copyField(record.desc, description.getAttribute(set, "Desc"));
    copyField(record.condition, description.getAttribute(set, "Condition"));
    // The count before the append is the index the new record gets; the set's files store it to
    // find their set and its condition.
    const int setIndex = fileSets.count();
    fileSets.append(record);
    // A set's files are listed from the end of the document backwards.
    for (int fn = description.count() - 1; fn > set; --fn) {
      const XmlElement& element = description.element(fn);
      const char* text = description.getText(fn);
      // Only direct children of this set count, so files of later sets met on the way are passed
      // over. FN is matched with its case, unlike Field in loadFields.
      if (element.parent != set || element.name != "FN" || !text || *text == '\0') continue;
      FileEntry entry{};
      entry.fileSet = setIndex;
      const char* lastSeparator = std::strrchr(text, '\\');
      // Either separator may come last: "a\b/c.txt" gives the file name "c.txt". Without a
      // separator the whole text is the name.
      if (const char* slash = std::strrchr(text, '/'); slash > lastSeparator) lastSeparator = slash;
      copyField(entry.fileName, lastSeparator ? lastSeparator + 1 : text);
      copyField(entry.dest, description.getAttribute(fn, "Dest"));
      if (const char* alias = description.getAttribute(fn, "Alias")) {
        copyField(entry.entryName, alias);
      } else {
        std::string joined;
        // Without an Alias the entry's name in the package is the path with its separators
        // removed: "bin\app.exe" is looked up as "binapp.exe".
        for (const char* c = text; *c; ++c)
          if (*c != '/' && *c != '\\') joined += *c;
        copyField(entry.entryName, joined.c_str());
      }
      copyField(entry.condition, description.getAttribute(fn, "Condition"));
      int index = package.findEntry(entry.entryName);
      // A file missing from the package does not stop the load; it gets size 0 here, and install
      // reports it when extraction fails. The size also decides whether install expands variables
      // in the file, which it does only below 512 bytes.
      entry.uncompressedSize = index >= 0 ? package.index()[static_cast<size_t>(index)].header.contentSize : 0;
      // For this flag and the next, presence alone counts, whatever the value.
      entry.expandVarsInFile = description.getAttribute(fn, "ExpandVarsInFile") != nullptr;
      entry.executable = description.getAttribute(fn, "Executable") != nullptr;
      fileEntries.append(entry);
    }
  }
}

void InstallEngine::loadPages(int dialogs) {
  std::vector<int> children;
  description.children(dialogs, &children);
  for (int element : children) {
    PageRecord page{};
    copyField(page.name, description.getName(element));
    // An index into the description's table, valid only while that description stays loaded.
    page.element = element;
    page.special = decimalOr(description.getAttribute(element, "Special"), 0);
    copyField(page.condition, description.getAttribute(element, "Condition"));
    pages.append(page);
  }
}

void InstallEngine::loadFields() {
  // Looks at the whole table rather than the pages' children, so fields are appended in document
  // order across all pages.
  for (int element = 0; element < description.count(); ++element) {
    if (!equalIgnoringCase(description.getName(element), "Field")) continue;
    const char* parentName = description.getName(description.getParent(element));
    int page = -1;
    // The search stops at the first match, so of two pages with the same name the first gets the
    // fields.
    for (int i = 0; i < pages.count() && page < 0; ++i)
      if (equalIgnoringCase(pages[i].name, parentName)) page = i;
    // A field whose parent's name matches no loaded page is ignored.
    if (page < 0) continue;
    FieldRecord field{};
    copyField(field.label, description.getAttribute(element, "Label"));
    // The element's text names the variable the field is bound to; its label comes from an
    // attribute.
    copyField(field.variable, description.getText(element));
    field.type = fieldType(description.getAttribute(element, "Type"));
    field.page = page;
    // -1 stands for a missing coordinate, which leaves 0 usable as a real position.
    field.x = decimalOr(description.getAttribute(element, "x"), -1);
    field.y = decimalOr(description.getAttribute(element, "y"), -1);
    copyField(field.content, description.getAttribute(element, "Content"));
    copyField(field.condition, description.getAttribute(element, "Condition"));
    fields.append(field);
  }
}
