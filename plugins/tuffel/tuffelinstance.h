// The instance handle of the fur plug-in's module, through which its class descriptor and
// string loader reach the module's resources.
#pragma once

#include <windows.h>

// Null until the module entry stores it.
HINSTANCE tuffelInstance();
void setTuffelInstance(HINSTANCE instance);

namespace fur {
// The module's string id in one shared 256-character buffer, or null when the instance is not
// stored yet or the string is missing or empty. The next call overwrites the buffer.
const char *getResourceString(int id);
}  // namespace fur
