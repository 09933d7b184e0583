/*
 * Moves a scene between the kelo program's LoadedScene and a host scene file, with the host's core
 * interface as the go-between for render settings. Saving copies the settings to the interface and
 * then saves; loading fills the scene first and then reads the settings back from the interface.
 * The loaded node tree is then walked to list its nodes, named materials and lights, and to gather
 * the files that its objects name, which end up in inputFiles.
 */
#include "host/kelo/hostscenefile.h"

#include "host/bitmap.h"
#include "host/classdirectory.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/derivedobject.h"
#include "host/inode.h"
#include "host/kelo/programerror.h"
#include "host/mtl.h"
#include "host/nameenumcallback.h"
#include "host/renderer.h"
#include "host/scene.h"
#include "host/scenefile.h"
#include "host/triobject.h"
#include "winpath.h"

#include <set>

namespace {

// The frames a description may name.
constexpr int maxFrame = 1000000;

// What a node holds, as the scene listing shows it: the object under its modifiers.
std::string contentOf(INode *node) {
  Object *object = node->GetObjectRef();
  if (object != nullptr && object->SuperClassID() == GEN_DERIVOB_CLASS_ID)
    object = object->FindBaseObject();
  // Tested after the search for the base object, so a modifier stack with nothing under it counts
  // as a group too.
  if (object == nullptr)
    return "group";
  std::string name;
  object->GetClassName(name);
  // The host's own classes name their kind already ("Spot light", "Target camera").
  auto withKind = [&](const std::string &kind) {
    // With the kind "light", "Spot light" already ends in it and stays as it is, while "Omni"
    // becomes "Omni light". The size test keeps the subtraction from wrapping on a shorter name.
    const bool named = name.size() >= kind.size() && name.compare(name.size() - kind.size(), kind.size(), kind) == 0;
    return named ? name : name + " " + kind;
  };
  if (object->SuperClassID() == LIGHT_CLASS_ID)
    return withKind("light");
  if (object->SuperClassID() == CAMERA_CLASS_ID)
    return withKind("camera");
  if (object->ClassID() == triObjectClassID)
    name += ", " + std::to_string(static_cast<TriObject *>(object)->GetMesh().getNumFaces()) + " faces";
  return name;
}

// The files (textures) that objects of a scene name, each object asked once.
class SceneFiles : public NameEnumCallback {
public:
  explicit SceneFiles(std::vector<std::string> &files) : files_(files) {}
  void RecordName(const char *name) override { files_.push_back(kwin32::mapPath(name)); }

  // Asks maker and everything it references. References may chain as deep as the file has
  // objects: no recursion.
  void collect(ReferenceMaker *maker) {
    std::vector<ReferenceMaker *> waiting = {maker};
    while (!waiting.empty()) {
      ReferenceMaker *next = waiting.back();
      waiting.pop_back();
      // References may be null, shared or circular. The set lasts as long as the collector, so a
      // texture shared by two nodes is asked once even across separate calls.
      if (next == nullptr || !asked_.insert(next).second)
        continue;
      // The loop below follows the references itself, so each object is to name only its own
      // files.
      next->EnumAuxFiles(*this, FILE_ENUM_DONT_RECURSE);
      for (int i = 0; i < next->NumRefs(); ++i)
        waiting.push_back(next->GetReference(i));
    }
  }

private:
  std::vector<std::string> &files_;
  std::set<ReferenceMaker *> asked_;
};

// Adds everything below node to the scene; node itself is not listed, which keeps the root out.
void listNodes(LoadedScene &scene, INode *node, SceneFiles &files) {
  for (int i = 0; i < node->NumberOfChildren(); ++i) {
    INode *child = node->GetChildNode(i);
    LoadedScene::NodeInfo info;
    info.name = child->GetName();
    info.parent = node->IsRootNode() ? "" : node->GetName();
    info.target = child->GetTarget() != nullptr ? child->GetTarget()->GetName() : "";
    info.content = contentOf(child);
    if (Object *object = child->GetObjectRef(); object != nullptr && object->SuperClassID() == GEN_DERIVOB_CLASS_ID)
      info.modifiers = modifierStack(*static_cast<IDerivedObject *>(object));
    if (Mtl *mtl = child->GetMtl()) {
      std::string className;
      mtl->GetClassName(className);
      // A material "Chrome" of class "Standard" reads "Chrome (Standard)", an unnamed one just
      // "(Standard)". Only named ones can be found through scene.materials.
      info.material = (mtl->GetName()[0] != '\0' ? std::string(mtl->GetName()) + " " : "") + "(" + className + ")";
      if (mtl->GetName()[0] != '\0')
        scene.materials.emplace(mtl->GetName(), mtl);
    }
    if (child->GetObjectRef() != nullptr && child->GetObjectRef()->SuperClassID() == LIGHT_CLASS_ID)
      ++scene.lightCount;
    // Added before the descent, so a parent comes ahead of its children in the list.
    scene.nodes.push_back(info);
    files.collect(child);
    listNodes(scene, child, files);
  }
}

} // namespace

void writeHostSceneFile(LoadedScene &scene, const std::string &path) {
  // The save call receives only the scene and the path, so the render settings have to be on the
  // core interface before it. They stay there afterwards.
  Interface *core = GetCOREInterface();
  core->SetRendWidth(scene.width);
  core->SetRendHeight(scene.height);
  core->setRendOutputBits(scene.bits);
  // The host counts time in ticks: at 160 ticks per frame, frames 10 to 20 become ticks 1600 to
  // 3200. Reading divides by the same factor.
  core->SetAnimRange(Interval(scene.firstFrame * GetTicksPerFrame(), scene.lastFrame * GetTicksPerFrame()));
  core->SetTime(scene.firstFrame * GetTicksPerFrame());
  core->SetBackGround(0, Point3(scene.background.r, scene.background.g, scene.background.b));
  core->SetAmbient(0, Point3(scene.ambient.r, scene.ambient.g, scene.ambient.b));
  core->setRenderViewNode(scene.camera);
  try {
    saveSceneFile(scene.scene(), path);
  } catch (const SceneFileError &e) {
    throw ProgramError(exitFailure, "cannot save the scene to " + path + ": " + e.what());
  }
}

std::unique_ptr<LoadedScene> readHostSceneFile(const std::string &path) {
  auto scene = std::make_unique<LoadedScene>();
  try {
    loadSceneFile(scene->scene(), path);
  } catch (const SceneFileError &e) {
    throw InputError(path + ": " + e.what());
  }
  // Valid only after the load, since the settings are taken from what it left on the interface.
  Interface *core = GetCOREInterface();
  scene->renderer = core->GetCurrentRenderer();
  scene->environmentMap = core->GetEnvironmentMap();
  if (scene->renderer == nullptr)
    throw InputError(path + ": the scene file holds no renderer");
  scene->rendererClass =
      core->GetDllDir().ClassDir().FindClass(RENDERER_CLASS_ID, scene->renderer->ClassID());
  scene->camera = core->getRenderViewNode();
  if (scene->rendererClass == nullptr || scene->camera == nullptr)
    throw InputError(path + ": the scene file names no render camera");
  scene->width = core->GetRendWidth();
  scene->height = core->GetRendHeight();
  // Multiplied as long long: 50000 by 50000 is 2500000000, more than a 32-bit int holds.
  if (static_cast<long long>(scene->width) * scene->height > BitmapManager::MaxPixels)
    throw InputError(path + ": the image of the scene file has too many pixels");
  scene->bits = core->getRendOutputBits();
  scene->bitsWhere = path + " (output bits)";
  scene->firstFrame = core->GetAnimRange().Start() / GetTicksPerFrame();
  scene->lastFrame = core->GetAnimRange().End() / GetTicksPerFrame();
  if (scene->firstFrame < 0 || scene->lastFrame > maxFrame)
    throw InputError(path + ": the frames of the scene file lie outside 0 to " + std::to_string(maxFrame));
  // The getters need an interval to narrow, but only the colours at time 0 are used, the time at
  // which saving sets them.
  Interval valid = FOREVER;
  const Point3 background = core->GetBackGround(0, valid), ambient = core->GetAmbient(0, valid);
  scene->background = Color(background.x, background.y, background.z);
  scene->ambient = Color(ambient.x, ambient.y, ambient.z);
  scene->toneOperator = core->GetToneOperator();
  // An output must not replace the file itself or a texture that it names.
  scene->inputFiles.push_back(path);
  // The collector appends straight to inputFiles, behind the path. One collector serves the nodes,
  // the renderer and the environment, so objects they share are asked once.
  SceneFiles files(scene->inputFiles);
  listNodes(*scene, scene->scene().GetRootNode(), files);
  files.collect(scene->renderer);
  // The environment map may be null, which collect passes over.
  files.collect(scene->environmentMap);
  return scene;
}
