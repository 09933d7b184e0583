// Scene descriptions (JSON, see docs/scene-format.md) read into a host scene, its materials and
// maps, and a renderer with its settings. The host must have started: classes are found by name
// among the host's and the loaded plug-ins' classes.
#pragma once

#include "host/kelo/loadedscene.h"

#include <memory>
#include <string>

// The scene of the description file at path. Every fault of the description (its syntax, an
// unknown class, parameter, setting or key, a value of the wrong type or out of range, a missing
// file) throws InputError naming the file, the JSON pointer of the value and what was expected;
// nothing of the scene survives the error. Without any renderer class loaded it throws
// ProgramError with exit status 1.
std::unique_ptr<LoadedScene> readSceneFile(const std::string &path);

// Sets a render setting of the scene's renderer from command-line text, as --set NAME=VALUE
// does: the text is read with the setting's type (see paramValueFromText), file names relative
// to the working folder, materials and maps by their names in the description. Faults throw
// InputError naming origin (the argument).
void setSettingFromText(LoadedScene &scene, const std::string &name, const std::string &text,
                        const std::string &origin);
