// Initialisation files: "[Section]" lines followed by "key=value" lines, read and written at
// every call through the drive mapping (winpath.h). Sections and keys compare without regard to
// case and blanks around keys and values are dropped, as on Windows.
#pragma once

#include "wintypes.h"

// The key's value as a decimal integer (an optional sign, then digits up to the first other
// character), 0 for a value without digits; def when the file, section or key is missing.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT def, LPCSTR fileName);
// The key's value, else def (null: empty), into out cut to size - 1 characters with its
// terminator; returns the characters copied. Nothing is copied when size is 0.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, DWORD size,
                               LPCSTR fileName);
// Sets the key's value, adding the section and the key as needed and keeping every other line;
// a null value removes the key, a null key the whole section. Nonzero on success, 0 when the
// file cannot be written (its folder is missing, ...) or a name is null.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
