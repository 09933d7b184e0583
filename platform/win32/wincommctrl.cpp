/*
 * Answers the registration of common controls by checking and tracing the record; no class is
 * registered here.
 */
#include "wincommctrl.h"

#include <cstdio>

#include "winerror.h"
#include "wintrace.h"

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (init == nullptr) {
    kwin32::traceCall("InitCommonControlsEx null");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char line[64];
  std::snprintf(line, sizeof line, "InitCommonControlsEx size=%u mask=0x%08X",
                static_cast<unsigned>(init->dwSize), static_cast<unsigned>(init->dwICC));
  // Traced before the size check, so a record of the wrong size still appears in the trace.
  kwin32::traceCall(line);
  if (init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
