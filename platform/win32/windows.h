// Umbrella header of the Win32 stand-in: `#include <windows.h>` gives every area below.
// Helpers add their own area headers to this list; keep one include per line.
#pragma once

#include "wintypes.h"
#include "winerror.h"
#include "winsync.h"
#include "winthread.h"
#include "winsystem.h"
#include "winfile.h"
#include "windebug.h"
#include "winheap.h"
#include "winmodule.h"
#include "winuser.h"
#include "wincommctrl.h"
#include "winwindow.h"
#include "winmessage.h"
#include "winthreadpriority.h"
#include "winmessagebox.h"
#include "winfont.h"
