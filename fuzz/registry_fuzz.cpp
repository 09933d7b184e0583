// The registry store on arbitrary bytes as its file: keys are opened and values read as the
// installer reads them, then a value is written and deleted through the same file. Values read
// fit the sizes the store reports; anything else is a finding.
#include "installer/registrytext.h"

#include "winregistry.h"

#include "testing/fuzzinput.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string registryPath;

struct Query {
  HKEY root;
  const char *key;
  const char *name;
};

const Query queries[] = {
    {HKEY_LOCAL_MACHINE, "Software\\Kelo", "Path"},
    {HKEY_LOCAL_MACHINE, "Software\\Kelo", ""},
    {HKEY_CURRENT_USER, "Environment", "PATH"},
    {HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName"},
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  registryPath = fuzzDriveRoot("registry") + "/registry";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!writeFuzzFile(registryPath, data, size))
    std::abort();
  for (const Query &query : queries) {
    std::string value;
    DWORD type = REG_NONE;
    if (readRegistryText(query.root, query.key, query.name, 64, &value, &type) &&
        (value.size() >= 64 || (type != REG_SZ && type != REG_EXPAND_SZ)))
      std::abort();
    HKEY key = nullptr;
    if (RegOpenKeyExA(query.root, query.key, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      BYTE small[4];
      DWORD room = sizeof small;
      const LSTATUS status = RegQueryValueExA(key, query.name, nullptr, nullptr, small, &room);
      if (status == ERROR_SUCCESS && room > sizeof small)
        std::abort();
      RegCloseKey(key);
    }
  }
  std::string value;
  if (!writeRegistryText(HKEY_CURRENT_USER, "Software\\Kelo\\Fuzz", "Value", "written", REG_EXPAND_SZ) ||
      !readRegistryText(HKEY_CURRENT_USER, "Software\\Kelo\\Fuzz", "Value", 64, &value, nullptr) || value != "written" ||
      !deleteRegistryValue(HKEY_CURRENT_USER, "Software\\Kelo\\Fuzz", "Value"))
    std::abort();
  std::remove(registryPath.c_str());
  return 0;
}
