// --preset NAME [--presets FILE]: a renderer preset applied to the scene's renderer through its
// module's ApplyPreset export, before the --set settings and before the renderer opens.
#pragma once

#include <optional>
#include <string>

class LoadedScene;

// Throws InputError when the renderer's module applies no presets, the presets file cannot be
// read, or it holds no preset of that name.
void applyPresetOption(LoadedScene &scene, const std::string &name, const std::optional<std::string> &presetsFile);
