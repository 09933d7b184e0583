// The engine's starting variable values: the DefValues of the description and of the
// configuration file.
#include "installer/installengine.h"

#include "installer/registrytext.h"
#include "installer/wizardui.h"

#include <strings.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// The largest registry value a default takes, its terminator included.
constexpr size_t registryDefaultLimit = 8192;
// Applies to the expanded text, not to the text in the document.
constexpr size_t valueDefaultLimit = 1023;

// Matches the full hive name in any case; for other names the null result makes applyDefValues
// skip the element.
HKEY hiveOf(const char* name) {
  static const struct {
    const char* name;
    HKEY hive;
  } hives[] = {{"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
               {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
               {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
               {"HKEY_USERS", HKEY_USERS}};
  for (const auto& hive : hives)
    if (strcasecmp(name, hive.name) == 0) return hive.hive;
  return nullptr;
}

// The cast is needed because isalnum is undefined for negative values other than EOF.
bool isNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

int InstallEngine::initDefaultValues(WizardUi* wizard) {
  // The description comes first, so the configuration file's values are set after it.
  if (applyDefValues(description) != 0) return -1;
  // With an open journal the configuration file is not consulted.
  if (isJournalOpen()) return 0;
  char path[512];
  const int named = getConfigPath(path, sizeof(path));
  XmlDocument configuration;
  if (configuration.loadFile(path) != 0) {
    // A file that does not load is an error only when getConfigPath returned nonzero; otherwise
    // the description's defaults stand alone.
    if (!named) return 0;
    if (wizard) wizard->messageBox("Configuration file not found. Installation cannot continue.", 1);
    return -1;
  }
  return applyDefValues(configuration);
}

int InstallEngine::applyDefValues(XmlDocument& document) {
  const int root = document.findElement("DefValues", -1);
  // A missing DefValues element is a failure, and initDefaultValues passes it on for both
  // documents.
  if (root < 0) return -1;
  std::vector<int> elements;
  document.collectSubtree(root, nullptr, &elements);
  for (int element : elements) {
    const char* type = document.getAttribute(element, "DataType");
    const char* name = document.getAttribute(element, "Name");
    if (strcasecmp(document.getName(element), "Value") != 0 || !type || !name) continue;
    const char* text = document.getText(element);
    const std::string content = text ? text : "";
    if (strcasecmp(type, "registry") == 0) {
      const char* place = document.getAttribute(element, "RegPlace");
      const char* keyText = document.getAttribute(element, "RegKey");
      HKEY hive = place ? hiveOf(place) : nullptr;
      if (!hive || !keyText) continue;
      std::string key = keyText;
      // Registry paths separate keys with backslashes, so the document may use either kind.
      for (char& c : key)
        if (c == '/') c = '\\';
      std::string value;
      // A value that cannot be read whole leaves the variable as it was.
      if (readRegistryText(hive, key.c_str(), content.c_str(), registryDefaultLimit, &value, nullptr))
        setVariable(name, value.c_str());
    } else if (strcasecmp(type, "value") == 0) {
      std::string result;
      bool known = true;
      // Replaces each $name by the variable's value: with dir set to C:/x, "$dir/app" becomes
      // "C:/x/app". Inserted text is not scanned again. An unknown variable ends the loop, and the
      // default is then not set at all.
      for (size_t i = 0; i < content.size() && known;) {
        if (content[i] != '$') {
          result += content[i++];
          continue;
        }
        size_t end = i + 1;
        while (end < content.size() && isNameCharacter(content[end])) ++end;
        char value[256];
        known = getVariable(content.substr(i + 1, end - i - 1).c_str(), value, sizeof(value)) >= 0;
        if (known) result += value;
        i = end;
      }
      if (known) setVariable(name, result.substr(0, valueDefaultLimit).c_str());
    }
  }
  return 0;
}
