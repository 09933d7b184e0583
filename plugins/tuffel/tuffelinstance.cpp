/*
 * Keeps the module handle in a file-local variable, which the setter fills and string loads read.
 */
#include "tuffelinstance.h"

#include "foundation/resourcestring.h"

namespace {
HINSTANCE instance = nullptr;
char resourceString[256];
}  // namespace

HINSTANCE tuffelInstance() { return instance; }
void setTuffelInstance(HINSTANCE value) { instance = value; }

const char *fur::getResourceString(int id) {
  // sizeof yields all 256 bytes only while resourceString is an array.
  return loadResourceString(instance, id, resourceString, sizeof resourceString);
}
