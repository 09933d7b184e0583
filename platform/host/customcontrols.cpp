#include "host/customcontrols.h"

#include "wintrace.h"

void InitCustomControls(HINSTANCE) { kwin32::traceCall("InitCustomControls"); }
