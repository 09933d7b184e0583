/*
 * Searches a directory through the Win32 find calls and gathers the matches in a temporary table,
 * each joined to the pattern's folder part. Only a completed search replaces the object's list, so
 * an exception on the way leaves the earlier one intact.
 */
#include "foundation/filelist.h"

#include "sobrane/table.h"

#include <windows.h>

#include <cstring>

namespace {

bool isDotName(const char* name) { return name[0] == '.' && (name[1] == '\0' || name[1] == '.'); }

}  // namespace

FileList::~FileList() {
  for (int i = 0; i < count; ++i) delete[] items[i];
  delete[] items;
}

int FileList::find(const char* pattern) {
  const char* lastSlash = std::strrchr(pattern, '/');
  const char* lastBackslash = std::strrchr(pattern, '\\');
  const char* separator = lastSlash > lastBackslash ? lastSlash : lastBackslash;
  const size_t folderLength = separator ? static_cast<size_t>(separator - pattern) + 1 : 0;

  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(pattern, &data);
  if (search == INVALID_HANDLE_VALUE) return 0;
  KUtils::Table<char*, 100> found;
  try {
    do {
      if (isDotName(data.cFileName)) continue;
      size_t nameLength = std::strlen(data.cFileName);
      char* name = new char[folderLength + nameLength + 1];
      std::memcpy(name, pattern, folderLength);
      std::memcpy(name + folderLength, data.cFileName, nameLength + 1);
      // Until the append succeeds the table doesn't hold this name, so the outer handler would
      // miss it.
      try {
        found.append(name);
      } catch (...) {
        delete[] name;
        throw;
      }
    } while (FindNextFileA(search, &data));
    FindClose(search);
    // Keeps the handler below from closing the handle again if allocating the array throws.
    search = INVALID_HANDLE_VALUE;
    char** list = nullptr;
    if (found.count > 0) {
      list = new char*[found.count];
      std::memcpy(list, found.elements, sizeof(char*) * found.count);
    }
    // Nothing from here on throws, so ownership of the names passes over whole.
    for (int i = 0; i < count; ++i) delete[] items[i];  // a list found before is replaced
    delete[] items;
    items = list;
    count = found.count;
  } catch (...) {
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    for (int i = 0; i < found.count; ++i) delete[] found[i];
    throw;
  }
  return 1;
}

const char* FileList::getFile(int index) const {
  if (items == nullptr || index < 0 || index >= count) return nullptr;
  return items[index];
}
