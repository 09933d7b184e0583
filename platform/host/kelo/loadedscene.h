// What a scene description built: the host scene with its node tree, the materials and maps it
// made, the renderer with its settings, and what the render needs beside them. While it lives,
// its scene, renderer and environment map are the core interface's current ones.
#pragma once

#include "host/color.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class ClassDesc2;
class HostScene;
class IDerivedObject;
class INode;
class IRenderElement;
class Mtl;
class ReferenceTarget;
class ToneOperator;
class Renderer;
class Texmap;

class LoadedScene {
public:
  // One line of a listing: what a node holds.
  struct NodeInfo {
    std::string name;
    std::string parent;
    std::string target;
    std::string content;
    std::string material;
    std::string modifiers;  // the stack, top first; "(off)" after a switched-off one
  };

  // An empty scene that becomes the core interface's current scene.
  LoadedScene();
  // Takes the renderer, environment map and render elements back from the core interface, frees
  // them and the materials and maps no node uses, then the node tree with what it uses.
  ~LoadedScene();
  LoadedScene(const LoadedScene &) = delete;
  LoadedScene &operator=(const LoadedScene &) = delete;

  HostScene &scene() { return *scene_; }
  // Holds target (made for the scene, with no other owner yet) until the scene is freed.
  void keep(ReferenceTarget *target);

  Renderer *renderer = nullptr;
  ClassDesc2 *rendererClass = nullptr;
  // The node the render looks through: a camera or a light.
  INode *camera = nullptr;
  int width = 640;
  int height = 480;
  // Bits per image channel; 0 for the output format's default. bitsWhere names the value in
  // messages.
  int bits = 0;
  std::string bitsWhere;
  int firstFrame = 0;
  int lastFrame = 0;
  Color background;
  Color ambient;
  Texmap *environmentMap = nullptr;
  ToneOperator *toneOperator = nullptr;
  int lightCount = 0;

  std::vector<NodeInfo> nodes;
  // The node whose textures the render bakes, in place of rendering the camera's view; null for
  // none. The files its bake elements are saved to, in their order.
  INode *bakeNode = nullptr;
  std::vector<std::string> bakeFiles;
  // The render elements of the render dialog, in the order listed; the host's render-element
  // manager holds them while the scene lives.
  std::vector<IRenderElement *> renderElements;
  // The materials and maps that the description names, by name.
  std::map<std::string, Mtl *> materials;
  std::map<std::string, Texmap *> maps;
  // The files that the description reads: itself, its meshes and textures.
  std::vector<std::string> inputFiles;
  // A texture file that a material or map names but that does not exist, and the place in the
  // description that names it.
  struct MissingFile {
    std::string path;
    std::string where;
  };
  std::vector<MissingFile> missingFiles;
  // The render settings that the description or the command line set, by internal name, each
  // once, in the order first set.
  std::vector<std::string> settings;

private:
  std::unique_ptr<HostScene> scene_;
};

// A node's modifier stack as listings show it: class names, the top first, "(off)" after a
// switched-off one.
std::string modifierStack(IDerivedObject &stack);
