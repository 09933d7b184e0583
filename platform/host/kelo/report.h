// The listings of the kelo program: the loaded classes and what a scene description holds.
#pragma once

#include <iosfwd>
#include <string>

class LoadedScene;

// Every class of every loaded plug-in, module by module, then the host's own classes: its
// superclass, its name and its class id (and "private" for classes users cannot create).
void printClasses(std::ostream &out, const std::string &pluginFolder);
// The renderer, camera, image, frames and environment of the scene, its nodes with what each
// holds, its named materials and maps, the render settings it sets with their values, and the
// texture files it names that do not exist (when there are any).
void printSceneInfo(std::ostream &out, const std::string &origin, LoadedScene &scene);
