#include "winmodule.h"

#include <dlfcn.h>

#include "winerror.h"
#include "wintrace.h"

BOOL DisableThreadLibraryCalls(HMODULE) {
  kwin32::traceCall("DisableThreadLibraryCalls");
  return TRUE;
}

namespace kwin32 {

const ModuleResource* findModuleResource(HMODULE module, WORD type, WORD id) {
  void* handle = module != nullptr ? static_cast<void*>(module) : dlopen(nullptr, RTLD_LAZY);
  auto* table = static_cast<const ModuleResourceTable*>(dlsym(handle, resourceTableSymbol));
  if (module == nullptr) dlclose(handle);
  if (table == nullptr || table->entries == nullptr || table->count <= 0) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  for (int i = 0; i < table->count; ++i) {
    const ModuleResource& entry = table->entries[i];
    if (entry.type == type && entry.id == id && entry.data != nullptr) return &entry;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

}  // namespace kwin32
