// Modules (shared libraries): notification reasons, and the resources a module carries as data.
// A module's HINSTANCE is its dlopen handle; null stands for the main program.
#pragma once

#include "wintypes.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA

#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif

// Thread notifications are never sent on this platform; the call is traced and succeeds.
BOOL DisableThreadLibraryCalls(HMODULE module);

typedef INT_PTR (*FARPROC)();

// The handle of the already loaded module whose file is called name, or null (last error
// ERROR_MOD_NOT_FOUND); never loads a module and leaves its load count alone. Names compare
// without case; a name without extension means ".dll", and a ".dll" name also finds the file of
// that name with this platform's ".so". A null name gives null, the main program.
HMODULE GetModuleHandleA(LPCSTR name);
// The file of module, only the main program (null) here: its POSIX path, cut to size - 1
// characters. The length copied; size when the path was cut (last error
// ERROR_INSUFFICIENT_BUFFER); 0 when the path is unknown or module is not the main program
// (ERROR_MOD_NOT_FOUND).
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// Loads a system module of the platform: "riched20.dll" (names compare without case), which
// registers the rich-edit class "RichEdit20A" for the main program. Its code lives in this layer,
// so its handle is the process's global symbol scope. Null (ERROR_MOD_NOT_FOUND) for any other
// name: programs load their plug-ins with their own loaders.
HMODULE LoadLibraryA(LPCSTR name);
// The address of the export name of module (null: the main program), or null (last error
// ERROR_PROC_NOT_FOUND). Exports with C++ linkage go by the compiler's decorated name.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);

namespace kwin32 {

// Resource types, with the platform's numbers.
inline constexpr WORD resourceTypeBitmap = 2;
inline constexpr WORD resourceTypeDialog = 5;
inline constexpr WORD resourceTypeString = 6;
inline constexpr WORD resourceTypeGroupCursor = 12;

// One resource of a module. type is one of the types above, id an integer
// id; data points to size bytes. A string resource holds its characters without terminator.
struct ModuleResource {
  WORD type;
  WORD id;
  const void* data;
  DWORD size;
};

// The table a module exports (C linkage, default visibility) under resourceTableSymbol.
struct ModuleResourceTable {
  int count;
  const ModuleResource* entries;
};

inline constexpr const char* resourceTableSymbol = "kwin32ModuleResources";

// Defines a module's table. Protected: the loader finds it by name, while the module's own code,
// the start-up that fills the table included, always reaches its own table and never a same-named
// one of a module loaded before it (plug-ins that link quilmar load it as their dependency).
#define KWIN32_MODULE_RESOURCE_TABLE \
  extern "C" __attribute__((visibility("protected"))) const kwin32::ModuleResourceTable kwin32ModuleResources

// The first resource of that type and id in the module's table, or null (sets the last error)
// when the module has no table, no such entry, or the entry has no data. module must be a
// dlopen handle or null.
const ModuleResource* findModuleResource(HMODULE module, WORD type, WORD id);

}  // namespace kwin32
