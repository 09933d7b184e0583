// The clipboard: one process-wide record of text handed over as CF_TEXT. A test can make
// OpenClipboard fail (winhooks.h).
#pragma once

#include "wintypes.h"

#define CF_TEXT 1

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// FALSE unless the calling code has the clipboard open.
BOOL EmptyClipboard();
// Takes ownership of a movable global block (winglobal.h); null (and the block stays the
// caller's) when the clipboard is not open or the block is not a movable one.
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
