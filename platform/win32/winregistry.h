// The registry: string values under the four hives, kept in the file "registry" of the drive
// root (winpath.h), read at every open and query. Processes share the file: every change is
// made under a file lock and replaces the file whole by a rename, so no change is lost and a
// process killed midway leaves the old or the new file. Tests seed it through winhooks.h. Key
// paths and value names compare without regard to case, as on Windows. The value "ComputerName"
// of HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\ComputerName\ComputerName answers the
// machine's name (winhooks.h) unless the file stores one.
#pragma once

#include "winsync.h"
#include "wintypes.h"

typedef DWORD REGSAM;
typedef LONG LSTATUS;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003)
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

// Opens subKey of key (a root or an open key); ERROR_FILE_NOT_FOUND when the key does not
// exist, ERROR_INVALID_HANDLE for an unknown key.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result);
// Opens subKey of key, creating it and its missing parents; disposition (may be null) tells
// which. ERROR_INVALID_PARAMETER for an empty subKey.
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options, REGSAM access,
                        LPSECURITY_ATTRIBUTES security, HKEY* result, LPDWORD disposition);
// Reads a value (null or "" names the key's default value) with its terminator. With data null,
// answers its size; with a buffer too small, ERROR_MORE_DATA and the size needed, and nothing
// is written. ERROR_FILE_NOT_FOUND when the value does not exist.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size);
// Stores a REG_SZ or REG_EXPAND_SZ value: the text up to its first NUL within size bytes.
// Other types give ERROR_INVALID_PARAMETER.
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// ERROR_FILE_NOT_FOUND when the value does not exist; the key stays, also without values.
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
// Removes a key that has no subkeys, with its values: ERROR_ACCESS_DENIED when it has subkeys,
// ERROR_FILE_NOT_FOUND when it does not exist.
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
LSTATUS RegCloseKey(HKEY key);
