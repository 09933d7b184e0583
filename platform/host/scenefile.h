// The host's scene file: the whole scene (the node tree with its objects, modifiers, materials
// and maps, the environment, the render settings of the render dialog and the current renderer
// with everything it references) in nested chunks. Every object is stored by its class, its
// references by object number and its own data through its Save; objects are made again through
// the class directory (or the host's own classes), restored through their Load and references,
// and the post-load callbacks run once the whole scene is in place.
//
// Layout: the 8 bytes "KLSCENE\0", a 32-bit format version, a CRC-32 of everything after the
// first 16 bytes; then the chunks of the scene settings (0x0030), the object table (0x0010), the
// node tree (0x0040) and the objects' data (0x0020). docs/scene-format.md describes it.
#pragma once

#include <stdexcept>
#include <cstdint>
#include <string>
#include <vector>

class HostScene;

// A scene file that cannot be written or read; the text says why.
class SceneFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Whether the file at path begins as a host scene file does (false when it cannot be read).
bool isSceneFile(const std::string &path);

// Writes scene with the core interface's scene settings and current renderer; a file at path is
// replaced only by a complete new one. Throws SceneFileError when an object fails to save or the
// file cannot be written whole (with the system's reason); a file at path is then left as it was.
void saveSceneFile(HostScene &scene, const std::string &path);

// Replaces the nodes of scene and the core interface's scene settings and current renderer by
// those of the file. A file that is not a scene file, is damaged or names classes that are not
// loaded throws SceneFileError and leaves scene as it was. The scene keeps the renderer and the
// environment map.
void loadSceneFile(HostScene &scene, const std::string &path);
// The same for the bytes of a scene file.
void loadSceneData(HostScene &scene, const std::vector<uint8_t> &bytes);
