// The module entry's instance, for tests that link the renderer without loading the plug-in:
// there is no module, so there is no instance.
#include "foundation/dllentry.h"

HINSTANCE moduleInstance() { return nullptr; }
