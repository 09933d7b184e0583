// samplescope's main window: the view of the map with its menu of file commands, and the loader
// thread that sets the map up while the window already runs.
#pragma once

namespace KUtils {
class IrradianceMap;
}

// Opens the window on map (null: the loader thread makes one), titled with fileName (cut to 511
// characters), and runs the message loop until the quit message. With load the loader thread
// loads fileName into the map, else it builds the map's lookup. The map is freed when the window
// ends. Answers the quit message's value, or 0 when the window cannot be made.
int runMainWindow(KUtils::IrradianceMap* map, const char* fileName, bool load);
