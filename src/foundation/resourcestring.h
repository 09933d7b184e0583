// A module's string resource into a caller's buffer: every module keeps its own buffer and reads
// its own instance.
#pragma once

#include <windows.h>

// The string id of instance copied into buffer (at most size - 1 characters), and the buffer;
// null when instance is null or the string is missing or empty.
inline const char *loadResourceString(HINSTANCE instance, int id, char *buffer, int size) {
  if (instance == nullptr) return nullptr;
  return LoadStringA(instance, static_cast<UINT>(id), buffer, size) > 0 ? buffer : nullptr;
}
