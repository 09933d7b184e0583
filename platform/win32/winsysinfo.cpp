/*
 * Answers two questions about the machine, its memory totals and its system version, from real or
 * fixed values that a test can replace. The setters in kwin32::hooks store optional overrides
 * under scriptMutex. The two query functions take the same lock, use an override where one is
 * present and fall back otherwise.
 */
#include "winsysinfo.h"

#include "winerror.h"
#include "winhooks.h"
#include "winsystem.h"

#include <unistd.h>

#include <mutex>

namespace {

std::mutex scriptMutex;
std::optional<ULONGLONG> scriptedPhysical;
std::optional<ULONGLONG> scriptedVirtual;
std::optional<kwin32::hooks::VersionNumbers> scriptedVersion;

ULONGLONG machinePhysical() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a value it can't determine, so either failure yields 0 instead of a huge
  // unsigned product.
  return pages > 0 && size > 0 ? static_cast<ULONGLONG>(pages) * static_cast<ULONGLONG>(size) : 0;
}

ULONGLONG userAddressSpace() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // Both bounds are usable addresses, hence the + 1: 0x7FFFFFFEFFFF - 0x10000 + 1 = 0x7FFFFFFE0000
  // bytes.
  return reinterpret_cast<ULONGLONG>(info.lpMaximumApplicationAddress) -
         reinterpret_cast<ULONGLONG>(info.lpMinimumApplicationAddress) + 1;
}

}  // namespace

namespace kwin32::hooks {

void setMemoryTotals(std::optional<ULONGLONG> physical, std::optional<ULONGLONG> addressSpace) {
  std::lock_guard lock(scriptMutex);
  scriptedPhysical = physical;
  scriptedVirtual = addressSpace;
}

void setVersion(std::optional<VersionNumbers> version) {
  std::lock_guard lock(scriptMutex);
  scriptedVersion = version;
}

}  // namespace kwin32::hooks

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
  // The caller must fill in the size before the call; a rejected record is left unchanged.
  if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(scriptMutex);
  *status = MEMORYSTATUSEX{};
  status->dwLength = sizeof(MEMORYSTATUSEX);
  // Presence decides, not the value, so a scripted total of 0 is reported as 0.
  status->ullTotalPhys = scriptedPhysical ? *scriptedPhysical : machinePhysical();
  status->ullTotalVirtual = scriptedVirtual ? *scriptedVirtual : userAddressSpace();
  return TRUE;
}

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(scriptMutex);
  const kwin32::hooks::VersionNumbers version = scriptedVersion.value_or(kwin32::hooks::VersionNumbers{10, 0});
  *info = OSVERSIONINFOA{};
  info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  info->dwMajorVersion = version.major;
  info->dwMinorVersion = version.minor;
  // The build number stays the same when a test scripts another major and minor version.
  info->dwBuildNumber = 19041;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  return TRUE;
}
