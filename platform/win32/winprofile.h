// Private profile (.ini) files: "[section]" lines, each followed by "key=value" lines. Names
// compare without regard to case. A write changes only the lines it must, keeps every other
// byte of the file, and replaces the file whole by a rename.
#pragma once

#include "wintypes.h"

// With section null: every section's name; with key null: every key of the section; each name
// followed by a NUL and the list by a second one. Otherwise the key's value without the blanks
// around it and the quotes (double or single) that enclose it, or defaultValue (null: empty)
// when the file, section or key is missing. The text is
// cut to fit size; answers the characters written without the terminator (a cut list: size - 2).
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, DWORD size, LPCSTR file);
// Sets key to value in section, adding the section (at the end) or the key (after the section's
// last key) when missing and creating the file when needed; a null value removes the key, a
// null key the whole section. FALSE with the last error when the file cannot be read or written.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
