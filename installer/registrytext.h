// Registry values as text, for the installer's environment actions and default values.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// Reads a value of the key below root as text whatever its type, bounded by the size the
// registry reports and terminated there: false when the key or value is missing, cannot be read,
// or needs more than limit bytes with its terminator. type (may be null) gets its type.
bool readRegistryText(HKEY root, const char* key, const char* name, size_t limit, std::string* value, DWORD* type);
// Writes a REG_SZ or REG_EXPAND_SZ value with its terminator, creating the key when missing.
bool writeRegistryText(HKEY root, const char* key, const char* name, const std::string& value, DWORD type);
bool deleteRegistryValue(HKEY root, const char* key, const char* name);
