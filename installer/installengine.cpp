#include "installer/installengine.h"

#include "installer/conditionexpression.h"
#include "installer/installutils.h"
#include "installer/logsink.h"

#include <cstring>
#include <string>

InstallEngine::InstallEngine() = default;

InstallEngine::~InstallEngine() = default;

int InstallEngine::getVariable(const char* name, char* out, int outSize) {
  int index = variables.find(name);
  if (index < 0 || outSize <= 0) return index;
  std::memset(out, 0, static_cast<size_t>(outSize));
  formatBounded(out, outSize, "%s", variables.slot(index).value);
  return index;
}

int InstallEngine::setVariable(const char* name, const char* value) {
  char storedName[256];
  char storedValue[256];
  formatBounded(storedName, sizeof(storedName), "%s", name);
  formatBounded(storedValue, sizeof(storedValue), "%s", value);
  collapseSeparators(storedValue);
  char current[256];
  variables.store(getVariable(storedName, current, sizeof(current)), storedName, storedValue);
  return 0;
}

int InstallEngine::isCancelled() { return cancelled; }

int InstallEngine::isFinished() { return finished; }

int InstallEngine::substituteVariables(const char* text, char* out, int outSize) {
  if (outSize < 1) return -1;
  out[0] = '\0';
  const int length = static_cast<int>(std::strlen(text));
  int o = 0;
  for (int i = 0; i < length && o < outSize - 1;) {
    if (text[i] != '[') {
      out[o++] = text[i++];
      continue;
    }
    const char* close = std::strchr(text + i + 1, ']');
    const int end = close ? static_cast<int>(close - text) : length;
    const std::string name(text + i + 1, static_cast<size_t>(end - i - 1));
    char value[256];
    if (getVariable(name.c_str(), value, sizeof(value)) < 0) {
      out[o] = '\0';
      return -1;
    }
    for (const char* v = value; *v != '\0' && o < outSize - 1;) out[o++] = *v++;
    i = end + 1;
  }
  out[o] = '\0';
  return 0;
}

int InstallEngine::writeVariables(LogSink& journal) {
  logPrintf(journal, "NUMVARS\t%i", variables.count());
  for (int i = 0; i < variables.count(); ++i)
    logPrintf(journal, "VAR\t%s\t%s", variables.slot(i).name, variables.slot(i).value);
  return 0;
}

int InstallEngine::checkCondition(const char* text) {
  if (text == nullptr || *text == '\0') return 1;
  char expanded[512];
  if (substituteVariables(text, expanded, sizeof(expanded)) != 0) return 0;
  int position = 0;
  return ConditionExpression::parseOrExpression(expanded, &position);
}

int InstallEngine::createDirectories(const char* path, int* count) {
  *count = 0;
  char prefix[256];
  const int length = formatBounded(prefix, sizeof(prefix), "%s", path);
  // A cut path would name another folder.
  if (length < 0) return -1;
  for (int i = 3; i < length; ++i) {
    if (prefix[i] != '/' && prefix[i] != '\\') continue;
    prefix[i] = '\0';
    if (!pathExists(prefix)) {
      if (!makeDirectory(prefix)) return -1;
      ++*count;
    }
    prefix[i] = path[i];
  }
  return 0;
}
