// The environment, .ini and shortcut passes of an installation.
#include "installer/installengine.h"

#include "installer/installjournal.h"
#include "installer/installutils.h"
#include "installer/wizardui.h"

#include <strings.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr const char* defaultShortcutDescription = "Tanzo Group installer shortcut";
// Texts that go into fixed 512-byte buffers of the platform: longer ones fail, never cut.
constexpr size_t pathLimit = 511;

// The recorder of an action pass: each payload becomes one record of that kind.
JournalRecorder recorderFor(LogSink& journal, const char* kind) {
  // The sink is captured by reference, so a recorder must not outlive the journal it writes to.
  // With kind "INI" the payload {a, b} becomes INI, a and b separated by tabs, each field escaped
  // first. The result reflects the sink's state after the write, so false tells the caller that
  // the journal cannot be relied on for this change.
  return [&journal, kind](const JournalPayload& payload) {
    std::string line = kind;
    for (const std::string& field : payload) line += '\t' + InstallJournal::escapeField(field);
    journal.writeLine(line.c_str());
    return !journal.hasFailed();
  };
}

bool nameIs(const XmlDocument& document, int element, const char* name) {
  // An element without a name matches nothing; strcasecmp must not be given a null.
  const char* elementName = document.getName(element);
  return elementName && strcasecmp(elementName, name) == 0;
}

// Calls action for each child of every element named name, in document order; an action that
// answers false ends its element (the next element of the name still runs). False when any did.
bool forEachActionChild(const XmlDocument& document, const char* name, const std::function<bool(int)>& action) {
  bool allMade = true;
  // Each hit is the starting point of the next search, so several elements of the same name are
  // handled in turn.
  for (int element = document.findElement(name, -1); element >= 0; element = document.findElement(name, element)) {
    std::vector<int> children;
    document.children(element, &children);
    for (int child : children) {
      if (!action(child)) {
        allMade = false;
        // Leaves only the inner loop. Children handled before the failing one keep their effect.
        break;
      }
    }
  }
  return allMade;
}

void collapse(std::string* text) {
  collapseSeparators(text->data());
  // The separators are collapsed in the string's own buffer, which does not change its size.
  // Cutting it at the first NUL keeps later appends and length tests from counting the old tail.
  text->resize(std::char_traits<char>::length(text->c_str()));
}

}  // namespace

void InstallEngine::listLine(WizardUi* wizard, const std::string& text) {
  // The passes may run without a wizard; their lines are then dropped.
  if (!wizard) return;
  wizard->pumpMessages(nullptr, nullptr, 0, 0);
  wizard->addListLine(nullptr, nullptr, text.c_str(), 0, 0);
}

std::string InstallEngine::iniObject(const std::string& section, const std::string& key, const std::string& file) {
  return "[" + section + "]/" + key + " in " + file;
}

std::string InstallEngine::shortcutLine(const char* label, const std::string& linkPath) {
  return std::string(label) + " shortcut " + linkPath;
}

int InstallEngine::applyEnvironment(LogSink& journal, WizardUi* wizard) {
  const JournalRecorder recorder = recorderFor(journal, "ENV");
  bool changed = false;
  bool failed = !forEachActionChild(description, "Environment", [&](int child) {
    // 0 marks a child that is none of the three; it is skipped below without failing the pass, as
    // is one lacking a name or text.
    const int kind = nameIs(description, child, "Replace") ? 1
                     : nameIs(description, child, "Append") ? 2
                     : nameIs(description, child, "Insert") ? 3
                                                            : 0;
    const char* name = description.getAttribute(child, "VarName");
    const char* text = description.getText(child);
    if (kind == 0 || !name || !text) return true;
    // Only the attribute's presence counts: IsPath="0" marks a path too.
    const bool isPath = description.getAttribute(child, "IsPath") != nullptr;
    std::string value;
    // An unknown variable ends the value there, except in a path, which it would misname.
    const bool expanded = expandVariables(text, &value) == 0;
    collapse(&value);
    if (!expanded && isPath) {
      listLine(wizard, std::string(kind == 1 ? "FAILED to replace" : "FAILED to add to") + name);
      return false;
    }
    if (!applyEnvironmentVariable(name, value.c_str(), kind, recorder, wizard, isPath)) return false;
    changed = true;
    return true;
  });
  // One broadcast serves the whole pass and is not sent when no variable was changed. If the
  // broadcast itself fails, the pass reports failure.
  if (!failed && changed && !broadcastEnvironmentChange()) failed = true;
  return failed ? 1 : 0;
}

int InstallEngine::applyIniFiles(LogSink& journal, WizardUi* wizard) {
  const JournalRecorder recorder = recorderFor(journal, "INI");
  const bool made = forEachActionChild(description, "IniFiles", [&](int child) {
    const char* file = description.getAttribute(child, "FileName");
    const char* section = description.getAttribute(child, "Section");
    const char* key = description.getAttribute(child, "Key");
    const char* text = description.getText(child);
    if (!file || !section || !key || !text) return true;
    const bool isPath = description.getAttribute(child, "IsPath") != nullptr;
    const char* condition = description.getAttribute(child, "Condition");
    // A missing condition lets the value through. A condition that yields 0, or an element other
    // than Add, is passed over as success, so the remaining children still run.
    if ((condition && checkCondition(condition) == 0) || !nameIs(description, child, "Add")) return true;
    std::string value, fileName, sectionName, keyName;
    const bool valueExpanded = expandVariables(text, &value) == 0;
    collapse(&value);
    // An unknown variable is tolerated in a value that is not a path, but never in the file,
    // section or key. After the first failed test the && chain skips the remaining expansions.
    bool usable = (valueExpanded || !isPath) && value.size() <= pathLimit;
    usable = usable && expandVariables(file, &fileName) == 0 && fileName.size() <= pathLimit;
    collapse(&fileName);
    usable = usable && expandVariables(section, &sectionName) == 0 && sectionName.size() <= pathLimit;
    usable = usable && expandVariables(key, &keyName) == 0 && keyName.size() <= pathLimit;
    if (!usable) {
      // The line shows the attributes as written, because the expanded names may be empty or
      // incomplete here.
      listLine(wizard, "FAILED to create " + iniObject(section, key, file));
      return false;
    }
    return applyIniValue(fileName.c_str(), sectionName.c_str(), keyName.c_str(), value.c_str(), 1, recorder, wizard,
                         isPath);
  });
  return made ? 0 : 1;
}

int InstallEngine::createShortcuts(LogSink& journal, WizardUi* wizard) {
  const JournalRecorder recorder = recorderFor(journal, "SHORTCUT");
  const bool made = forEachActionChild(description, "Shortcuts", [&](int child) {
    const char* condition = description.getAttribute(child, "Condition");
    if (condition && checkCondition(condition) == 0) return true;
    const char* type = description.getAttribute(child, "Type");
    const std::string typeText = type ? type : "";
    // Type is compared with its case, unlike element names: "file" gives 0 and the shortcut is
    // skipped. A missing Type became an empty text above and ends the same way.
    const int kind = typeText == "File" ? 1 : typeText == "URL" ? 2 : typeText == "Uninstall" ? 3 : 0;
    const char* dest = description.getAttribute(child, "Dest");
    const char* linkName = description.getText(child);
    const char* targetText = description.getAttribute(child, "Target");
    // Only an Uninstall shortcut may lack a Target.
    if (kind == 0 || !dest || !linkName || (kind != 3 && !targetText) || !nameIs(description, child, "Add")) return true;

    std::string folder, startFolder, target;
    bool usable = expandVariables(dest, &folder) == 0;
    // The folder must end in a separator because the link name is appended directly. If Dest
    // already ends in one, collapsing removes the double.
    folder += "\\";
    collapse(&folder);
    const char* start = description.getAttribute(child, "StartPath");
    usable = usable && (!start || expandVariables(start, &startFolder) == 0);
    collapse(&startFolder);
    usable = usable && (!targetText || expandVariables(targetText, &target) == 0);
    // A URL keeps its target as expanded, since the double slash after its scheme must survive.
    if (kind != 2) collapse(&target);
    const std::string linkPath = folder + linkName;
    // The joined path needs its own test: a folder of 500 characters and a name of 20 each fit,
    // but together they make 520.
    usable = usable && folder.size() <= pathLimit && startFolder.size() <= pathLimit && target.size() <= pathLimit &&
             linkPath.size() <= pathLimit;
    // Folders are made only once every text is usable, so a rejected shortcut leaves no new
    // directory behind. They are recorded in the same journal as the shortcut.
    if (!usable || createRecordedDirectories(journal, folder) != 0) {
      listLine(wizard, shortcutLine("FAILED to create ", linkPath));
      return false;
    }
    const char* descriptionText = description.getAttribute(child, "Description");
    // Arguments are passed as written, without expanding variables, and as null when the attribute
    // is missing.
    return createShortcut(kind, linkPath.c_str(), target.c_str(),
                          descriptionText ? descriptionText : defaultShortcutDescription,
                          description.getAttribute(child, "Arguments"), startFolder.c_str(), recorder, wizard);
  });
  return made ? 0 : 1;
}
