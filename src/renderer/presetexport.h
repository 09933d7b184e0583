// Lets the host program apply a preset to a renderer of quilmar's class before it opens, as the
// presets dialog's "Load" does.
#pragma once

#include "foundation/quilmarexport.h"

class Renderer;

extern "C" {
// Applies preset name of presetsFile (null: the current presets file) to renderer. 1 when
// applied; 0 when the file holds no preset of that name; -1 when the file cannot be read or the
// renderer is not quilmar's. The reason, or the presets file read, goes to message (room for
// size characters, terminator included).
QUILMAR_EXPORT int ApplyPreset(Renderer* renderer, const char* presetsFile, const char* name, char* message,
                               int size);
}
