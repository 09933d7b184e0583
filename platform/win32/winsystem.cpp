/*
 * Reports ticks, local time and processor details from the system, with overrides that tests set
 * through kwin32::hooks. A fixed tick count or local time replaces the real one entirely, while an
 * offset shifts the running clock. Tick and processor overrides are atomics; the fixed local time
 * is a whole record and needs its mutex.
 */
#include "winsystem.h"

#include "winhooks.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> tickFixed{false};
std::atomic<DWORD> tickFixedValue{0};
std::atomic<LONGLONG> tickOffset{0};

std::mutex localTimeMutex;
bool localTimeFixed = false;
SYSTEMTIME localTimeFixedValue;
std::atomic<LONGLONG> clockOffset{0};

std::atomic<DWORD> processorCount{0};

ULONGLONG realTickCount() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345.
  return static_cast<ULONGLONG>(now.tv_sec) * 1000 + static_cast<ULONGLONG>(now.tv_nsec) / 1000000;
}

// NUMBER_OF_PROCESSORS when it is a whole count from 1 to 4096, else 0.
DWORD environmentProcessorCount() {
  const char* text = std::getenv("NUMBER_OF_PROCESSORS");
  if (!text || !*text) return 0;
  char* end = nullptr;
  long count = std::strtol(text, &end, 10);
  // The whole text must be a number: "8" gives 8, "8x" gives 0. A number too big for long comes
  // back as LONG_MAX and fails the upper bound.
  return *end == '\0' && count >= 1 && count <= 4096 ? static_cast<DWORD>(count) : 0;
}

}  // namespace

namespace kwin32::hooks {

void setTickCount(std::optional<DWORD> fixedValue) {
  // The value is stored before the flag, so a reader that sees the flag turn on finds the new
  // value.
  tickFixedValue = fixedValue.value_or(0);
  tickFixed = fixedValue.has_value();
}

void setTickOffset(LONGLONG milliseconds) { tickOffset = milliseconds; }

void setLocalTime(const _SYSTEMTIME* fixedTime) {
  std::lock_guard<std::mutex> lock(localTimeMutex);
  localTimeFixed = fixedTime != nullptr;
  if (fixedTime) localTimeFixedValue = *fixedTime;
}

void setClockOffset(LONGLONG milliseconds) { clockOffset = milliseconds; }

void setProcessorCount(DWORD count) { processorCount = count; }

}  // namespace kwin32::hooks

ULONGLONG GetTickCount64() {
  if (tickFixed) return tickFixedValue;
  // A negative offset works through unsigned wraparound: adding -1000 converted to 64 bits
  // subtracts 1000.
  return realTickCount() + static_cast<ULONGLONG>(tickOffset.load());
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void GetLocalTime(LPSYSTEMTIME time) {
  {
    std::lock_guard<std::mutex> lock(localTimeMutex);
    // The fixed record is returned as it was set: no clock offset is added and the weekday is not
    // worked out from the date.
    if (localTimeFixed) {
      *time = localTimeFixedValue;
      return;
    }
  }
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // The offset is added before the split into seconds and milliseconds so that it carries: 10.900
  // s plus 250 ms becomes 11 s and 150 ms.
  LONGLONG milliseconds = static_cast<LONGLONG>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + clockOffset.load();
  time_t seconds = static_cast<time_t>(milliseconds / 1000);
  tm local;
  localtime_r(&seconds, &local);
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  time->wSecond = static_cast<WORD>(local.tm_sec);
  time->wMilliseconds = static_cast<WORD>(milliseconds % 1000);
}

void GetSystemInfo(LPSYSTEM_INFO info) {
  *info = SYSTEM_INFO{};
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFF);
  // The test's count wins, then the environment's, then the number of online processors, with 1 as
  // the last resort.
  DWORD count = processorCount;
  if (count == 0) count = environmentProcessorCount();
  if (count == 0) {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    count = online > 0 ? static_cast<DWORD>(online) : 1;
  }
  info->dwNumberOfProcessors = count;
  // One bit per processor, so 4 gives 0xF. Shifting a 64-bit value by 64 or more is undefined, so
  // those counts get a full mask.
  info->dwActiveProcessorMask = count >= 64 ? ~DWORD_PTR(0) : ((DWORD_PTR(1) << count) - 1);
  info->dwProcessorType = 8664;  // PROCESSOR_AMD_X8664
  info->dwAllocationGranularity = 0x10000;
  info->wProcessorLevel = 6;
}
