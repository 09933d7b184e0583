// The renderer's class identifier, which the renderer's own materials and maps compare the
// current renderer against.
#pragma once

#include "host/classid.h"

inline const Class_ID KRenderClassId(0x73bab286, 0x77f8fd0c);
