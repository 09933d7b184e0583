/*
 * Formats a date or time into a small local buffer, then hands it to answer, which applies the
 * size rules common to both calls. The locale and flags arguments are ignored.
 */
#include "winlocale.h"

#include "winerror.h"

#include <cstdio>
#include <cstring>

namespace {

// Copies text the way both format calls answer.
int answer(const char* text, LPSTR out, int size) {
  const int needed = static_cast<int>(std::strlen(text)) + 1;
  // Comes before the test of out, so a size query may pass a null buffer. "03/05/2007" answers 11,
  // counting the terminator.
  if (size == 0) return needed;
  if (!out || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, text, static_cast<size_t>(needed));
  return needed;
}

int invalid() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

// Gives a copy, so the range checks and the formatting see the same moment.
SYSTEMTIME timeOrNow(const SYSTEMTIME* time) {
  SYSTEMTIME now;
  if (time) return *time;
  GetLocalTime(&now);
  return now;
}

}  // namespace

int GetDateFormatA(LCID, DWORD, const SYSTEMTIME* date, LPCSTR format, LPSTR out, int size) {
  if (format || size < 0) return invalid();
  const SYSTEMTIME day = timeOrNow(date);
  // These limits also bound the text: a year of at most four digits keeps it at 10 characters,
  // which fits text.
  if (day.wMonth < 1 || day.wMonth > 12 || day.wDay < 1 || day.wDay > 31 || day.wYear > 9999) return invalid();
  char text[16];
  std::snprintf(text, sizeof text, "%02u/%02u/%04u", day.wMonth, day.wDay, day.wYear);
  return answer(text, out, size);
}

int GetTimeFormatA(LCID, DWORD, const SYSTEMTIME* time, LPCSTR format, LPSTR out, int size) {
  if (format || size < 0) return invalid();
  const SYSTEMTIME moment = timeOrNow(time);
  if (moment.wHour > 23 || moment.wMinute > 59 || moment.wSecond > 59) return invalid();
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", moment.wHour, moment.wMinute, moment.wSecond);
  return answer(text, out, size);
}
