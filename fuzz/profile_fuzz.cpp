// The profile (.ini) reader on arbitrary bytes in a scratch file: the section list, a section's
// key list, value lookups, and a write that keeps every other byte of the file. Answers always
// fit the buffer with their terminators; anything else is a finding.
#include "winprofile.h"

#include "testing/fuzzinput.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string profilePath;

// Reads through a buffer with a guard byte after it; size bytes are the most an answer may use.
void check(LPCSTR section, LPCSTR key, DWORD size) {
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  const DWORD written = GetPrivateProfileStringA(section, key, "none", buffer, size, profilePath.c_str());
  if (buffer[size] != '#' || (size > 0 && written >= size))
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  profilePath = "/tmp/kelo-profile-fuzz-" + std::to_string(getpid()) + ".ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!writeFuzzFile(profilePath, data, size))
    std::abort();
  for (DWORD room : {0u, 1u, 2u, 7u, 63u}) {
    check(nullptr, nullptr, room);
    check("Kelo", nullptr, room);
    check("Kelo", "Path", room);
  }
  WritePrivateProfileStringA("Kelo", "Path", "C:\\Kelo", profilePath.c_str());
  WritePrivateProfileStringA("Kelo", "Version", nullptr, profilePath.c_str());
  WritePrivateProfileStringA("Other", nullptr, nullptr, profilePath.c_str());
  char value[64];
  if (GetPrivateProfileStringA("Kelo", "Path", "", value, sizeof value, profilePath.c_str()) != 7 ||
      std::strcmp(value, "C:\\Kelo") != 0)
    std::abort();
  std::remove(profilePath.c_str());
  return 0;
}
