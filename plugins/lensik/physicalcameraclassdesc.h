// The class descriptor of KeloPhysicalCamera, the module's one class.
#pragma once

#include <windows.h>

class ClassDesc2;

namespace lensik {

// The descriptor, which owns the parameter block's description.
ClassDesc2* physicalCameraClassDesc();
// The module handle that the entry keeps; null before the first call.
HINSTANCE lensikInstance();
void setLensikInstance(HINSTANCE instance);

}  // namespace lensik
