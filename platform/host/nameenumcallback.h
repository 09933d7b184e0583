// The receiver of the file names that ReferenceMaker::EnumAuxFiles reports, and the flags that
// choose which files are reported.
#pragma once

#include <windows.h>

// Only files that cannot be found (neither at their path nor in the map paths).
constexpr DWORD FILE_ENUM_MISSING_ONLY = 0x004;
// Only files that a render reads.
constexpr DWORD FILE_ENUM_RENDER = 0x100;
// The maker's references are not followed: the caller walks them itself.
constexpr DWORD FILE_ENUM_DONT_RECURSE = 0x200;
// Indirect references are not followed; the object model has none, so it changes nothing.
constexpr DWORD FILE_ENUM_SKIP_INDIRECT = 0x400;

class NameEnumCallback {
public:
  virtual ~NameEnumCallback() = default;
  // One reported file name; it is valid during the call only.
  virtual void RecordName(const char *name) = 0;
};
