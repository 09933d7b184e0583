/*
 * Reads, writes and deletes registry values as text, opening the key for each call and closing it
 * before returning. A successful write or delete is then reported to StopHook, after the key is
 * closed; a read is not.
 */
#include "installer/registrytext.h"

#include "installer/stophook.h"

#include <cstring>
#include <vector>

bool readRegistryText(HKEY root, const char* key, const char* name, size_t limit, std::string* value, DWORD* type) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  DWORD kind = REG_NONE;
  // The first query asks only for type and size, so a value above limit is refused before a buffer
  // is allocated.
  bool read = RegQueryValueExA(opened, name, nullptr, &kind, nullptr, &size) == ERROR_SUCCESS && size <= limit;
  if (read) {
    // Room for a terminator the stored data may lack.
    std::vector<char> data(size + 1u, '\0');
    // size still bounds the buffer here: a value that grew since the first query fails instead of
    // being cut.
    read = RegQueryValueExA(opened, name, nullptr, &kind, reinterpret_cast<LPBYTE>(data.data()), &size) == ERROR_SUCCESS;
    // The text ends at the first NUL or at size, so data holding several strings yields the first.
    if (read) value->assign(data.data(), strnlen(data.data(), size));
  }
  RegCloseKey(opened);
  if (read && type != nullptr) *type = kind;
  return read;
}

bool writeRegistryText(HKEY root, const char* key, const char* name, const std::string& value, DWORD type) {
  HKEY opened = nullptr;
  if (RegCreateKeyExA(root, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &opened, nullptr) != ERROR_SUCCESS)
    return false;
  bool written = RegSetValueExA(opened, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(opened);
  if (written) StopHook::passed("registry");
  return written;
}

bool deleteRegistryValue(HKEY root, const char* key, const char* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(root, key, 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) return false;
  bool deleted = RegDeleteValueA(opened, name) == ERROR_SUCCESS;
  RegCloseKey(opened);
  if (deleted) StopHook::passed("registry");
  return deleted;
}
