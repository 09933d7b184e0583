// The kelo program's side of host scene files: a loaded scene saved with its render settings,
// and a scene file read back as the scene it describes. The host must have started.
#pragma once

#include "host/kelo/loadedscene.h"

#include <memory>
#include <string>

// Writes scene, with its image size, frames, environment and render camera, as the host scene
// file path. Throws ProgramError (exit status 1) when the file cannot be written.
void writeHostSceneFile(LoadedScene &scene, const std::string &path);

// The scene of the host scene file at path. A damaged file, or one whose classes are not loaded
// or that holds no renderer or render camera, throws InputError naming the file and the fault.
std::unique_ptr<LoadedScene> readHostSceneFile(const std::string &path);
