// Dates and times as text, in one fixed locale: the short date is "MM/dd/yyyy" (two-digit month
// and day, four-digit year, as 03/05/2007) and the time "HH:mm:ss" (24-hour clock, as 13:05:09).
// Without a date or time given, both use GetLocalTime, so tests script them through its clock.
#pragma once

#include "winsystem.h"
#include "wintypes.h"

typedef DWORD LCID;

#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define DATE_SHORTDATE 0x00000001

// Writes the short date of date (null: now) into out, with its terminator, and answers the
// characters written; with size 0 answers the size needed and writes nothing. 0 with
// ERROR_INSUFFICIENT_BUFFER when size is too small, ERROR_INVALID_PARAMETER for a picture format
// (only the locale's format is kept) or a date outside the calendar.
int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR format, LPSTR out, int size);
// As GetDateFormatA, for the time of time (null: now).
int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR out, int size);
