#include "winprofileint.h"

#include "winprofile.h"

#include <cstdlib>

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT def, LPCSTR file) {
  if (section == nullptr || key == nullptr) return static_cast<UINT>(def);
  // A value that the file cannot hold tells a missing key from any stored one.
  const char missing[] = "\n";
  char value[64];
  GetPrivateProfileStringA(section, key, missing, value, sizeof value, file);
  if (value[0] == '\n') return static_cast<UINT>(def);
  return static_cast<UINT>(std::strtol(value, nullptr, 10));
}
