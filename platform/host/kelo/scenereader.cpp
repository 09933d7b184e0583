/*
 * Turns a JSON scene description into a LoadedScene: host objects, nodes, a camera and a renderer
 * with its settings. The reader walks the document through places that know where they stand, so a
 * failure names its spot. Its steps are ordered: the renderer before its settings, nodes before
 * whatever refers to them by name. Parameter values may refer to materials, maps, files and nodes,
 * which the reader resolves, making named materials and maps on demand. Optionally a thread parses
 * the document and its mesh files ahead, and the reader waits for each piece. Single settings can
 * be applied from text afterwards.
 */
#include "host/kelo/scenereader.h"

#include "host/bakeelement.h"
#include "host/bitmap.h"
#include "host/camera.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/derivedobject.h"
#include "host/genlight.h"
#include "host/inode.h"
#include "host/kelo/elementimages.h"
#include "host/kelo/imageoutput.h"
#include "host/kelo/meshdata.h"
#include "host/kelo/objfile.h"
#include "host/kelo/paramvalues.h"
#include "host/kelo/pluginclasses.h"
#include "host/kelo/programerror.h"
#include "host/kelo/textfile.h"
#include "host/mtl.h"
#include "host/nodebakeproperties.h"
#include "host/particleflow.h"
#include "host/primitives.h"
#include "host/renderelement.h"
#include "host/renderer.h"
#include "host/scene.h"
#include "host/toneop.h"
#include "winpath.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <numbers>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

// 256 MiB for a description and 1 GiB for an OBJ file, handed to the file readers as their limits.
constexpr std::size_t maxDescriptionBytes = std::size_t(256) << 20;
constexpr std::size_t maxObjBytes = std::size_t(1) << 30;
// Keyed transforms may use frames from minus this number up to it. The product with the ticks per
// frame stays within a 32-bit int for up to 2147 ticks per frame.
constexpr int maxFrame = 1000000;
// The longest chain of parents and targets that a node's transform may follow.
constexpr int maxChain = 1000;

// A node switch that descriptions set by its key.
struct NodeSwitch {
  const char *key;
  void (INode::*set)(BOOL);
};

// Each row serves twice: nodeKeys accepts its key and readNode calls its setter, so a new switch
// needs only a row here. A key that is absent leaves the node's own state alone.
constexpr NodeSwitch nodeSwitches[] = {
    {"renderable", &INode::SetRenderable},
    {"castShadows", &INode::SetCastShadows},
    {"receiveShadows", &INode::SetRcvShadows},
    {"primaryVisibility", &INode::SetPrimaryVisibility},
    {"secondaryVisibility", &INode::SetSecondaryVisibility},
    {"hidden", &INode::Hide},
};

// A top-level list of named materials or maps.
struct Library {
  // The key of the list in the document; what is the singular noun that messages use.
  const char *list;
  const char *what;
  SClass_ID superClassID;
};

// The order is fixed, since material() and map() pick their entry by index. The gathered
// definitions are keyed by the address of an entry, so entries are passed on by reference and must
// not be copied.
constexpr Library libraries[] = {{"materials", "material", MATERIAL_CLASS_ID}, {"maps", "map", TEXMAP_CLASS_ID}};

// readNodes checks every entry against this list before it makes any node, so a key that readNode
// learns to read must be added here or it is refused.
std::vector<std::string> nodeKeys() {
  std::vector<std::string> keys = {"name",     "parent",    "target", "transform", "object",    "light",
                                   "camera",   "material",  "userProps", "visibility", "gbufferId",
                                   "modifiers", "wireColor", "selected", "bake"};
  for (const NodeSwitch &s : nodeSwitches)
    keys.emplace_back(s.key);
  return keys;
}

float radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }

// What a class's Create made: the object as the host type of its superclass.
ReferenceTarget *asTarget(void *made, SClass_ID superClassID) {
  // A void pointer has to be cast back to the type it was made from; with several base classes, a
  // direct cast to ReferenceTarget could give a wrong address. The return then converts properly.
  switch (superClassID) {
  case MATERIAL_CLASS_ID:
    return static_cast<Mtl *>(made);
  case TEXMAP_CLASS_ID:
    return static_cast<Texmap *>(made);
  case RENDERER_CLASS_ID:
    return static_cast<Renderer *>(made);
  case SHADOW_TYPE_CLASS_ID:
    return static_cast<ShadowType *>(made);
  case RENDER_ELEMENT_CLASS_ID:
    return static_cast<IRenderElement *>(made);
  case BAKE_ELEMENT_CLASS_ID:
    return static_cast<BakeElement *>(made);
  case OSM_CLASS_ID:
    return static_cast<Modifier *>(made);
  // Superclasses without a case of their own, such as geometry, lights and cameras, are taken as
  // Object. A null pointer stays null through each of these casts, so callers can test the result.
  default:
    return static_cast<Object *>(made);
  }
}

// Paths that stand for themselves: absolute ones and the system's drive paths ("c:\...").
bool isAbsolutePath(const std::string &path) {
  // The cast keeps isalpha defined for bytes above 127. "c:/a.png" counts as absolute, while
  // "c:a.png" lacks the slash and is joined to the base folder.
  return !path.empty() && (path[0] == '/' || (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                                              path[1] == ':' && (path[2] == '\\' || path[2] == '/')));
}

// Joins by text alone and does not ask the file system: with the base /a/b, "../t.png" becomes
// "/a/t.png", even if b is a link to another folder.
std::string resolvePath(const std::string &path, const fs::path &base) {
  return isAbsolutePath(path) ? path : (base / path).lexically_normal().string();
}

// The folder that the file names of the description at path are relative to.
fs::path baseOf(const std::string &path) { return fs::absolute(fs::path(path)).parent_path(); }

// Used by the reader and by the preload thread, so both get the same mesh and the same errors for
// a path. The text is freed on return.
MeshData readObjFile(const std::string &path) {
  const UnfilledLargeVector<char> text = readLargeTextFile(path, maxObjBytes);
  return parseObj(std::string_view(text.data(), text.size()), path);
}

// Fails through place unless path names a regular file (it is only ever opened for reading).
void requireFile(const JsonPlace &place, const std::string &path) {
  // Only the system call gets the mapped path; messages show the path as it was resolved. stat
  // follows links, so a link to a regular file passes.
  struct stat st;
  if (stat(kwin32::mapPath(path.c_str()).c_str(), &st) != 0)
    place.error("missing file " + path);
  // Keeps out folders, devices and pipes, on which a read could fail or never end.
  if (!S_ISREG(st.st_mode))
    place.error("expected a regular file: " + path);
}

// A value that is not an object gives an empty list and no error, so callers that require an
// object check that themselves, as readParams does.
std::vector<std::string> keysOf(const JsonPlace &place) {
  std::vector<std::string> keys;
  if (place.value().is_object())
    for (const auto &item : place.value().items())
      keys.push_back(item.key());
  return keys;
}

// A transform of a description: a matrix, or scale, then rotation about x, y and z (degrees),
// then position.
Matrix3 readTransform(const JsonPlace &place, bool keyed) {
  // keyed is true for the entries of a list of transforms, which also carry "frame"; a single
  // transform refuses that key.
  std::vector<std::string> keys = {"position", "rotation", "scale", "matrix"};
  if (keyed)
    keys.emplace_back("frame");
  place.expectKeys(keys);
  if (place.has("matrix")) {
    for (const char *other : {"position", "rotation", "scale"})
      if (place.has(other))
        place.member(other).error("a transform with a \"matrix\" takes no \"" + std::string(other) + "\"");
    // Rows 0 to 2 are the node's axes and row 3 is its position.
    JsonPlace rows = place.member("matrix");
    if (rows.size() != 4)
      rows.fail("4 rows of 3 numbers");
    // For the axes (1,0,0), (0,1,0) and (1,1,0) the cross product of the first two is (0,0,1); its
    // dot product with the third is 0, so the test below refuses them.
    const Matrix3 tm(rows.element(0).point3(), rows.element(1).point3(), rows.element(2).point3(),
                     rows.element(3).point3());
    // Axes in one plane would flatten the node and leave it without an inverse.
    if (DotProd(CrossProd(tm.GetRow(0), tm.GetRow(1)), tm.GetRow(2)) == 0.0f)
      rows.fail("axes that span space");
    return tm;
  }
  // The host multiplies row vectors from the left, so each factor added on the right acts after
  // those before it. Translate comes last, which keeps the position free of the scale and the
  // rotation.
  Matrix3 tm(TRUE);
  if (place.has("scale")) {
    JsonPlace s = place.member("scale");
    // A single number scales all axes alike: 2 becomes (2, 2, 2). Negative factors pass and mirror
    // the node, but a zero would leave the matrix without an inverse.
    Point3 scale = s.value().is_number() ? Point3(1.0f, 1.0f, 1.0f) * s.floatNumber() : s.point3();
    if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f)
      s.fail("a scale without zero factors");
    tm = ScaleMatrix(scale);
  }
  if (place.has("rotation")) {
    Point3 degrees = place.member("rotation").point3();
    tm = tm * RotateXMatrix(radians(degrees.x)) * RotateYMatrix(radians(degrees.y)) * RotateZMatrix(radians(degrees.z));
  }
  if (place.has("position"))
    tm.Translate(place.member("position").point3());
  return tm;
}

// The mesh of an inline description: vertices, faces, optional uvs with uvFaces.
MeshData readInlineMesh(const JsonPlace &place) {
  MeshData data;
  JsonPlace vertices = place.member("vertices");
  for (std::size_t i = 0; i < vertices.size(); ++i)
    data.vertices.push_back(vertices.element(i).point3());
  // Appends the faces of list to out, with each index checked against count: with 8 vertices, 0 to
  // 7 pass. A count of 0 would make the range 0 to -1, so both callers rule out an empty list
  // first.
  auto readTriangles = [](const JsonPlace &list, std::size_t count, decltype(MeshData::faces) &out) {
    for (std::size_t f = 0; f < list.size(); ++f) {
      JsonPlace face = list.element(f);
      if (face.size() != 3)
        face.fail("3 indices");
      MeshData::Triangle t;
      for (std::size_t c = 0; c < 3; ++c)
        t[c] = face.element(c).integer(0, static_cast<long long>(count) - 1);
      out.push_back(t);
    }
  };
  JsonPlace faces = place.member("faces");
  if (data.vertices.empty())
    vertices.fail("at least one vertex");
  readTriangles(faces, data.vertices.size(), data.faces);
  if (data.faces.empty())
    faces.fail("at least one face");
  // Either key brings in the whole block, so texture coordinates without faces, or the reverse, do
  // not go unnoticed.
  if (place.has("uvs") || place.has("uvFaces")) {
    JsonPlace uvs = place.member("uvs");
    for (std::size_t i = 0; i < uvs.size(); ++i) {
      JsonPlace uv = uvs.element(i);
      if (uv.size() != 2)
        uv.fail("2 numbers (u, v)");
      data.uvs.emplace_back(uv.element(0).floatNumber(), uv.element(1).floatNumber(), 0.0f);
    }
    JsonPlace uvFaces = place.member("uvFaces");
    if (data.uvs.empty())
      uvs.fail("at least one coordinate");
    // These indices point into uvs, not into vertices. Texture faces pair with faces by position,
    // which is why the two lists must be equally long.
    readTriangles(uvFaces, data.uvs.size(), data.uvFaces);
    if (data.uvFaces.size() != data.faces.size())
      uvFaces.fail(std::to_string(data.faces.size()) + " faces, one for each face");
  }
  return data;
}

// Sets the renderer's setting of that internal name from the value at place.
void setSetting(LoadedScene &scene, const std::string &name, const JsonPlace &place, ParamReferences &refs) {
  // The slot is looked up in the renderer object itself, so a setting exists only if the chosen
  // renderer has it.
  ParamSlot slot = findParam(*scene.renderer, name);
  if (!slot)
    place.error("the renderer \"" + std::string(scene.rendererClass->ClassName()) + "\" has no setting \"" + name +
                "\"" + suggestName(name, paramNames(*scene.renderer)));
  setParam(slot, place, refs);
  // Reached only when the value was accepted. A setting given in the description and again as text
  // is set twice but listed once, at its first position.
  if (std::find(scene.settings.begin(), scene.settings.end(), name) == scene.settings.end())
    scene.settings.push_back(name);
}

// Reads a description into a LoadedScene. It is also the description's resolver of materials,
// maps and file names for parameter values.
class SceneReader : public ParamReferences {
public:
  SceneReader(const Json &document, const std::string &origin, fs::path base, ScenePreload *preload)
      : root_(document, origin), base_(std::move(base)), preload_(preload), scene_(std::make_unique<LoadedScene>()) {}

  // Call it once: the finished scene is moved out to the caller, and the reader holds none
  // afterwards.
  std::unique_ptr<LoadedScene> read();

  // The downcasts here and in map() hold because named() makes objects of the library's own
  // superclass only.
  Mtl *material(const JsonPlace &place) override { return static_cast<Mtl *>(named(place, libraries[0])); }
  Texmap *map(const JsonPlace &place) override { return static_cast<Texmap *>(named(place, libraries[1])); }
  // Which checks a path gets depends on the current mode: a file to be written is only resolved,
  // one to be read must exist and is recorded as an input, and a texture is recorded if it exists
  // and noted as missing if not.
  std::string fileName(const JsonPlace &place) override {
    std::string path = resolvePath(place.text(fileNames_ == FileNames::written), base_);
    if (fileNames_ == FileNames::written)
      return path;
    struct stat st;
    // Only a path that stat cannot find counts as missing and lets the reading go on. A texture
    // path that names a folder falls through to requireFile and fails there.
    if (fileNames_ == FileNames::textures && stat(kwin32::mapPath(path.c_str()).c_str(), &st) != 0) {
      scene_->missingFiles.push_back({path, place.where()});
      return path;
    }
    requireFile(place, path);
    scene_->inputFiles.push_back(kwin32::mapPath(path.c_str()));
    return path;
  }
  // Parameters may name nodes listed after them: they are set once every node is made.
  void node(const JsonPlace &place, IParamBlock2 &block, ParamID id, int tab) override {
    // Called for its check alone: a value that is not text fails here, not later when the queue is
    // worked off.
    place.text();
    nodeParams_.push_back({place, &block, id, tab});
  }

private:
  void readRenderer();
  void readImage(const JsonPlace &place);
  void readFrames(const JsonPlace &place);
  void readNodes(const JsonPlace &place);
  // The render dialog's render elements, each {"class", "params"}; their images are named after
  // them, so two of one name are refused.
  void readRenderElements(const JsonPlace &place);
  void readNode(const JsonPlace &place, INode *node);
  // A node's "bake": its map channel, margin and bake elements, each {"class", "params"}, all of
  // one output size, saved to files of their own.
  void readBake(const JsonPlace &place, INode *node);
  // The top-level "bake": the node whose textures the render bakes, at its elements' size.
  void chooseBakeNode(const JsonPlace &place);
  // Fails when the transform of a node in made, listed at place, cannot be evaluated.
  void checkTransformChains(const JsonPlace &place, const std::map<std::string, INode *> &made);
  void chooseCamera();
  // Sets the node parameters that were named before the nodes were made.
  void setNodeParams();

  // A new object of the public class that place names, of that superclass, kept by the scene.
  ReferenceTarget *create(const JsonPlace &place, SClass_ID superClassID);
  // A class instance from {"class", "params"} (and the extra keys given).
  ReferenceTarget *createWithParams(const JsonPlace &place, SClass_ID superClassID,
                                    std::vector<std::string> keys = {});
  void readParams(Animatable &owner, const std::string &className, const JsonPlace &params);
  // The material or map that place describes inline, or names in the top-level list.
  ReferenceTarget *named(const JsonPlace &place, const Library &library);
  // The material or map of that name in the top-level list, made when first asked for; place
  // names the request in messages.
  ReferenceTarget *byName(const JsonPlace &place, const std::string &name, const Library &library);
  // A material's or map's "gbufferId": its effects channel, 0 to 65535.
  void readEffectsChannel(const JsonPlace &place, MtlBase &made);

  Object *readObject(const JsonPlace &place, std::string &content);
  // object under a stack of the modifiers that place lists, the top first.
  Object *withModifiers(const JsonPlace &place, Object *object);
  Object *readParticleSystem(const JsonPlace &place, std::string &content);
  Object *readLight(const JsonPlace &place, std::string &content);
  Object *readCamera(const JsonPlace &place, bool targeted, std::string &content);

  // Stays in use through the whole read, since named materials and maps are looked up in it
  // whenever something asks for them.
  JsonPlace root_;
  fs::path base_;
  ScenePreload *preload_;  // or null
  // Owned here until read() returns it; if a step throws, it is destroyed together with the
  // reader.
  std::unique_ptr<LoadedScene> scene_;
  // What a file name of a parameter names: settings may name files the renderer writes, which
  // need not exist; objects and lights read theirs, which must exist; materials and maps read
  // textures, which may be missing (the render's missing-files check finds them).
  enum class FileNames { written, read, textures };
  // Changes while reading: read() switches it for the settings, and createWithParams switches it
  // for each object and then puts it back.
  FileNames fileNames_ = FileNames::read;
  // Named materials and maps being made, to find lists that contain themselves.
  std::set<std::string> making_;
  // The nodes made so far, by name.
  std::map<std::string, INode *> nodes_;
  // A node parameter waiting for its node. The block is held by pointer, so the object that owns
  // it must live until setNodeParams has run.
  struct NodeParam {
    JsonPlace place;
    IParamBlock2 *block;
    ParamID id;
    int tab;
  };
  std::vector<NodeParam> nodeParams_;
  // The files that bake elements are saved to, with the place that names each.
  std::map<std::string, std::string> bakeFiles_;
  // The entries of each top-level list by name, gathered when the list is first asked for: a
  // lookup in the document walks the list's keys, once per name asked for.
  std::map<const Library *, std::map<std::string, JsonPlace>> definitions_;
  // The map returned is filled on the first call for a library and not changed after that, so
  // references into it stay valid during nested lookups.
  const std::map<std::string, JsonPlace> &definitions(const Library &library);
};

std::unique_ptr<LoadedScene> SceneReader::read() {
  root_.expectKeys({"renderer", "camera", "image", "frames", "environment", "metersPerUnit", "settings", "materials",
                    "maps", "nodes", "renderElements", "bake"});
  // Set also when the key is absent, so that a scale left in the core by a scene read earlier does
  // not carry over.
  GetCOREInterface()->setMetersPerUnit(root_.has("metersPerUnit") ? root_.member("metersPerUnit").floatNumber(1e-6, 1e6)
                                                                  : 1.0);
  // First of the objects, because setSetting looks its parameters up in scene_->renderer.
  readRenderer();
  if (root_.has("image"))
    readImage(root_.member("image"));
  if (root_.has("frames"))
    readFrames(root_.member("frames"));
  if (root_.has("environment")) {
    JsonPlace environment = root_.member("environment");
    environment.expectKeys({"background", "ambient", "map", "exposure"});
    if (environment.has("background"))
      scene_->background = environment.member("background").color();
    if (environment.has("ambient"))
      scene_->ambient = environment.member("ambient").color();
    if (environment.has("exposure")) {
      // The scene keeps the object; toneOperator and the core both refer to this same one.
      auto *exposure = new LinearExposureControl(environment.member("exposure").floatNumber(0.0, 1e6));
      scene_->keep(exposure);
      scene_->toneOperator = exposure;
      GetCOREInterface()->SetToneOperator(exposure);
    }
    if (environment.has("map")) {
      // A map given by name is made right here, ahead of the pass over the top-level lists, which
      // then finds it done.
      scene_->environmentMap = map(environment.member("map"));
      GetCOREInterface()->SetEnvironmentMap(scene_->environmentMap);
    }
  }
  if (root_.has("nodes"))
    readNodes(root_.member("nodes"));
  // Has to follow both earlier steps: it looks the node up among those made, and it replaces the
  // width and height that "image" set.
  if (root_.has("bake"))
    chooseBakeNode(root_.member("bake"));
  // Materials and maps that no node uses are made too: their faults are faults of the file.
  for (const Library &library : libraries) {
    if (!root_.has(library.list))
      continue;
    // byName returns at once for an entry that a node or another material has already caused to be
    // made, so nothing is made twice.
    for (const auto &[name, definition] : root_.member(library.list).members())
      byName(definition, name, library);
  }
  if (root_.has("renderElements"))
    readRenderElements(root_.member("renderElements"));
  if (root_.has("settings")) {
    fileNames_ = FileNames::written;
    for (const auto &[name, value] : root_.member("settings").members())
      setSetting(*scene_, name, value, *this);
    fileNames_ = FileNames::read;
  }
  // Comes after everything that sets parameters, since nodes, materials, render elements and
  // settings can all have queued node parameters.
  setNodeParams();
  chooseCamera();
  return std::move(scene_);
}

void SceneReader::setNodeParams() {
  std::vector<std::string> names;
  for (const auto &[name, node] : nodes_)
    names.push_back(name);
  for (const NodeParam &param : nodeParams_) {
    auto it = nodes_.find(param.place.text());
    if (it == nodes_.end())
      param.place.error("no node is named " + describeJson(param.place.value()) + suggestName(param.place.text(), names));
    // SetValue has a form for each kind of value; the cast selects the one for references.
    param.block->SetValue(param.id, 0, static_cast<ReferenceTarget *>(it->second), param.tab);
  }
}

void SceneReader::readRenderer() {
  if (root_.has("renderer")) {
    JsonPlace place = root_.member("renderer");
    std::string name = place.text();
    scene_->rendererClass = findClassByName(RENDERER_CLASS_ID, name);
    if (scene_->rendererClass == nullptr)
      place.error("no renderer class of that name is loaded" + suggestName(name, classNames(RENDERER_CLASS_ID)));
  } else {
    // Without a "renderer" key the first loaded class serves. Having none is a fault of the
    // installation and not of the description, so the error names no place in the file.
    std::vector<std::string> renderers = classNames(RENDERER_CLASS_ID);
    if (renderers.empty())
      throw ProgramError(exitFailure, "no renderer plug-in is loaded");
    scene_->rendererClass = findClassByName(RENDERER_CLASS_ID, renderers.front());
  }
  // FALSE tells the class that its object is not being loaded from a scene file.
  auto *renderer = static_cast<Renderer *>(asTarget(scene_->rendererClass->Create(FALSE), RENDERER_CLASS_ID));
  if (renderer == nullptr)
    throw ProgramError(exitFailure, std::string("the renderer \"") + scene_->rendererClass->ClassName() +
                                        "\" could not be created");
  scene_->keep(renderer);
  scene_->renderer = renderer;
  // The renderer of the host's render dialog.
  GetCOREInterface()->AssignCurRenderer(renderer);
}

void SceneReader::readImage(const JsonPlace &place) {
  place.expectKeys({"width", "height", "bits"});
  if (place.has("width"))
    scene_->width = place.member("width").integer(1, 50000);
  if (place.has("height"))
    scene_->height = place.member("height").integer(1, 50000);
  // Tested after both sides are read, so a side that was left out counts with its default. The
  // product is taken as long long: 50000 x 50000 is 2,500,000,000, which a 32-bit int cannot hold.
  if (static_cast<long long>(scene_->width) * scene_->height > BitmapManager::MaxPixels)
    place.error("the image has more than " + std::to_string(BitmapManager::MaxPixels) + " pixels");
  if (place.has("bits")) {
    JsonPlace bits = place.member("bits");
    scene_->bits = bits.integer();
    if (scene_->bits != 8 && scene_->bits != 16 && scene_->bits != 32)
      bits.fail("8, 16 or 32");
    scene_->bitsWhere = bits.where();
  }
}

void SceneReader::readFrames(const JsonPlace &place) {
  if (place.value().is_array()) {
    if (place.size() != 2)
      place.fail("a frame or the first and last frame");
    scene_->firstFrame = place.element(0).integer(0, maxFrame);
    // The first frame is the lower bound of the last: [5, 5] is one frame, and [10, 5] is refused.
    scene_->lastFrame = place.element(1).integer(scene_->firstFrame, maxFrame);
  } else {
    scene_->firstFrame = scene_->lastFrame = place.integer(0, maxFrame);
  }
}

void SceneReader::readNodes(const JsonPlace &place) {
  // Works in three passes: collect and check the names, then make, fill and attach each node, then
  // link the targets. The second pass attaches at once, so a parent has to be listed before its
  // children.
  const std::size_t count = place.size();
  // Names first: targets may name nodes listed later.
  std::map<std::string, std::size_t> listed;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    JsonPlace node = place.element(i);
    node.expectKeys(nodeKeys());
    JsonPlace name = node.member("name");
    auto [it, added] = listed.emplace(name.text(), i);
    if (!added)
      name.error("a node of that name is listed already at " + place.element(it->second).where());
    names.push_back(it->first);
  }
  for (std::size_t i = 0; i < count; ++i) {
    JsonPlace node = place.element(i);
    const std::string name = node.member("name").text();
    INode *parent = nullptr;
    if (node.has("parent")) {
      JsonPlace parentName = node.member("parent");
      // nodes_ holds only what is made so far. A name that is in listed but not here belongs to a
      // later entry or to this node itself, and gets its own message.
      auto it = nodes_.find(parentName.text());
      if (it == nodes_.end())
        parentName.error(listed.count(parentName.text()) ? "a parent must be listed before its children"
                                                         : "no node is named " + describeJson(parentName.value()) +
                                                               suggestName(parentName.text(), names));
      parent = it->second;
    }
    // Made under the root, the node's transform keys are relative to its parent once attached.
    INode *madeNode = scene_->scene().CreateObjectNode(nullptr, name.c_str());
    nodes_[name] = madeNode;
    readNode(node, madeNode);
    if (parent != nullptr) {
      parent->AttachChild(madeNode);
      // readNode has just appended this node's info, so the last entry is the right one.
      scene_->nodes.back().parent = parent->GetName();
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    JsonPlace node = place.element(i);
    if (!node.has("target"))
      continue;
    JsonPlace target = node.member("target");
    auto it = nodes_.find(target.text());
    if (it == nodes_.end())
      target.error("no node is named " + describeJson(target.value()) + suggestName(target.text(), names));
    INode *self = nodes_[node.member("name").text()];
    // Catches only a node that looks at itself; loops through several nodes are left to
    // checkTransformChains.
    if (it->second == self)
      target.fail("the name of another node");
    self->SetTarget(it->second);
    // Index i fits because readNode appends exactly one info for each node, in list order.
    scene_->nodes[i].target = it->first;
  }
  // Must follow the target links. Parents alone cannot form a loop, as each is listed before its
  // children, but a parent that looks at its own child does.
  checkTransformChains(place, nodes_);
}

void SceneReader::readRenderElements(const JsonPlace &place) {
  // Image tag to the place of the element that took it, so a clash can name both.
  std::map<std::string, std::string> tags;
  for (std::size_t i = 0; i < place.size(); ++i) {
    JsonPlace entry = place.element(i);
    auto *element = static_cast<IRenderElement *>(createWithParams(entry, RENDER_ELEMENT_CLASS_ID));
    // Asked only after the parameters are set, because "elementName" among them can change the
    // tag.
    const std::string tag = elementFileTag(*element);
    auto [it, added] = tags.emplace(tag, entry.where());
    if (!added)
      entry.error("its image would be named \"" + tag + "\" as that of the render element at " + it->second +
                  "; give one of them another \"elementName\"");
    scene_->renderElements.push_back(element);
    GetCOREInterface()->GetCurRenderElementMgr()->AppendRenderElement(element);
  }
}

void SceneReader::readBake(const JsonPlace &place, INode *node) {
  place.expectKeys({"mapChannel", "margin", "elements"});
  auto *bake = static_cast<NodeBakeProperties *>(node->GetInterface(NODE_BAKE_PROPERTIES_INTERFACE));
  if (place.has("mapChannel"))
    bake->SetBakeMapChannel(place.member("mapChannel").integer(1, 99));
  if (place.has("margin"))
    bake->SetBakeMargin(place.member("margin").integer(0, 1000));
  JsonPlace elements = place.member("elements");
  if (elements.size() == 0)
    elements.fail("at least one bake element");
  // The size of the first element, which the others must match. While i is 0 the comparison is
  // skipped, as these still hold zeros.
  int width = 0, height = 0;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    JsonPlace entry = elements.element(i);
    auto *element = static_cast<BakeElement *>(createWithParams(entry, BAKE_ELEMENT_CLASS_ID));
    int x = 0, y = 0;
    element->GetOutputSz(x, y);
    // Tests the made element and not the JSON, so a size that comes from the class's defaults is
    // checked as well. The product is taken as long long to avoid overflow.
    if (x < 1 || x > 50000 || y < 1 || y > 50000 || static_cast<long long>(x) * y > BitmapManager::MaxPixels)
      entry.error("an output size (outputSzX, outputSzY) of 1 to 50000 pixels each and at most " +
                  std::to_string(BitmapManager::MaxPixels) + " pixels");
    // The bake renders every element of the node into one image size.
    if (i > 0 && (x != width || y != height))
      entry.error("the bake elements of a node share one output size; the first is " + std::to_string(width) +
                  " x " + std::to_string(height));
    width = x;
    height = y;
    // Written files are named from the description's folder, as the renderer's output files are.
    if (element->GetFileName()[0] != '\0') {
      JsonPlace name = entry.member("params").member("fileName");
      const std::string path = resolvePath(element->GetFileName(), base_);
      // The output object is built only for the checks of its constructor and dropped at once. Its
      // error is raised again at the file name, so that the message says which entry is wrong.
      try {
        ImageOutput(path, 0, "", 0, 0);
      } catch (const InputError &e) {
        name.error(e.what());
      }
      // Keyed by the mapped path, so two spellings that map to one file clash. The map lasts for
      // the whole read and therefore also compares elements of different nodes.
      auto [it, added] = bakeFiles_.emplace(kwin32::mapPath(path.c_str()), name.where());
      if (!added)
        name.error("the bake element at " + it->second + " is saved to this file already");
      // From here on the element holds the resolved path, which chooseBakeNode later copies into
      // the scene's list of bake files.
      element->SetFileName(path.c_str());
    }
    bake->AddBakeElement(element);
  }
}

void SceneReader::chooseBakeNode(const JsonPlace &place) {
  auto named = nodes_.find(place.text());
  if (named == nodes_.end())
    place.error("no node is named " + describeJson(place.value()));
  auto *bake = static_cast<NodeBakeProperties *>(named->second->GetInterface(NODE_BAKE_PROPERTIES_INTERFACE));
  if (bake->GetNBakeElements() == 0)
    place.error("the node has no \"bake\" with bake elements");
  scene_->bakeNode = named->second;
  // Any element would do, since readBake made sure that all elements of a node share one size.
  bake->GetBakeElement(0)->GetOutputSz(scene_->width, scene_->height);
  for (int i = 0; i < bake->GetNBakeElements(); ++i)
    if (bake->GetBakeElement(i)->GetFileName()[0] != '\0')
      scene_->bakeFiles.emplace_back(bake->GetBakeElement(i)->GetFileName());
}

void SceneReader::checkTransformChains(const JsonPlace &place, const std::map<std::string, INode *> &made) {
  // The host evaluates a node's transform through its parent's and its target's, recursively:
  // a cycle would never end and a long chain would exhaust the stack.
  std::map<INode *, std::size_t> listIndex;
  for (std::size_t i = 0; i < place.size(); ++i)
    listIndex[made.at(place.element(i).member("name").text())] = i;
  auto fail = [&](INode *node, const std::string &message) {
    // A node fails only because of a link to another listed node, so it has at least one of the
    // two keys. When it has both, the target is the one named.
    JsonPlace entry = place.element(listIndex.at(node));
    (entry.has("target") ? entry.member("target") : entry.member("parent")).error(message);
  };
  // Chain length per node; 0 while the node's chain is being followed.
  std::map<INode *, int> depth;
  // Follows the links depth first with a stack of its own, so a long chain cannot exhaust the call
  // stack here either. A node stays on the stack until its parent and target have lengths, then
  // gets one more than the greater. If C is a child of B and B of A, then A gets 1, B 2 and C 3.
  for (const auto &[name, start] : made) {
    std::vector<INode *> stack = {start};
    while (!stack.empty()) {
      INode *node = stack.back();
      INode *next[2] = {node->GetParentNode(), node->GetTarget()};
      auto [it, first] = depth.emplace(node, 0);
      // A node can be on the stack twice, for instance when X depends on P and T, and T depends on
      // P too. The copy that comes up after P is finished is dropped here.
      if (!first && it->second > 0) {
        stack.pop_back();
        continue;
      }
      bool waiting = false;
      int deepest = 0;
      for (INode *dependency : next) {
        // A parent that is not in the list, such as the scene's root, ends the chain.
        if (dependency == nullptr || !listIndex.count(dependency))
          continue;
        auto known = depth.find(dependency);
        // Not in depth means not visited yet: the dependency goes on top and this node is looked
        // at again afterwards. An entry of 0 is a node further down the stack that waits for this
        // one, hence a loop.
        if (known == depth.end()) {
          stack.push_back(dependency);
          waiting = true;
        } else if (known->second == 0) {
          fail(node, "the node's parents and targets lead back to it");
        } else {
          deepest = std::max(deepest, known->second);
        }
      }
      if (waiting)
        continue;
      // A chain of 1000 nodes passes, and the 1001st fails.
      if (deepest + 1 > maxChain)
        fail(node, "parents and targets chain more than " + std::to_string(maxChain) + " nodes");
      it->second = deepest + 1;
      stack.pop_back();
    }
  }
}

// Fills a node that already exists. The content is read first because modifiers, bake and material
// are allowed only with an "object". Parent and target are left to readNodes, which knows the
// other nodes.
void SceneReader::readNode(const JsonPlace &place, INode *node) {
  LoadedScene::NodeInfo info;
  info.name = node->GetName();
  Object *object = nullptr;
  const char *contentKey = nullptr;
  // Goes on after the first match, so that a second content key is reported and not silently
  // ignored.
  for (const char *key : {"object", "light", "camera"}) {
    if (!place.has(key))
      continue;
    if (contentKey != nullptr)
      place.member(key).error("a node holds one of \"object\", \"light\" and \"camera\"; this one has \"" +
                              std::string(contentKey) + "\" already");
    contentKey = key;
  }
  // The three keys differ in their first letter, which is enough to tell them apart here and in
  // the tests below. Without any of them object stays null and the node is listed as a group.
  if (contentKey == nullptr)
    info.content = "group";
  else if (contentKey[0] == 'o')
    object = readObject(place.member(contentKey), info.content);
  else if (contentKey[0] == 'l')
    object = readLight(place.member(contentKey), info.content);
  else
    object = readCamera(place.member(contentKey), place.has("target"), info.content);
  if (place.has("modifiers")) {
    JsonPlace modifiers = place.member("modifiers");
    if (contentKey == nullptr || contentKey[0] != 'o')
      modifiers.error("only nodes with an \"object\" take modifiers");
    // From here object is the modifier stack with the original at its base, so this has to happen
    // before the node is given its object.
    object = withModifiers(modifiers, object);
    info.modifiers = modifierStack(*static_cast<IDerivedObject *>(object));
  }
  node->SetObjectRef(object);
  // Asks the object for its superclass, so built-in and plug-in lights are both counted.
  if (object != nullptr && object->SuperClassID() == LIGHT_CLASS_ID)
    ++scene_->lightCount;

  if (place.has("bake")) {
    JsonPlace bake = place.member("bake");
    if (contentKey == nullptr || contentKey[0] != 'o')
      bake.error("only nodes with an \"object\" take a bake");
    readBake(bake, node);
  }

  if (place.has("material")) {
    JsonPlace material = place.member("material");
    if (contentKey == nullptr || contentKey[0] != 'o')
      material.error("only nodes with an \"object\" take a material");
    // The local variable hides the method of the same name, hence the this.
    Mtl *mtl = this->material(material);
    node->SetMtl(mtl);
    std::string className;
    mtl->GetClassName(className);
    // Gives "steel (Class)" for a material with a name and "(Class)" for one without.
    info.material = (mtl->GetName()[0] != '\0' ? std::string(mtl->GetName()) + " " : "") + "(" + className + ")";
  }

  if (place.has("transform")) {
    JsonPlace transform = place.member("transform");
    // An array is a list of keyed transforms, while a single object sets the transform at time 0.
    if (transform.value().is_array()) {
      if (transform.size() == 0)
        transform.fail("a transform or a list of keyed transforms");
      for (std::size_t k = 0; k < transform.size(); ++k) {
        JsonPlace key = transform.element(k);
        // Negative frames are allowed, though rendered frames start at 0, so a motion can begin
        // before the first rendered frame.
        const int frame = key.member("frame").integer(-maxFrame, maxFrame);
        node->SetNodeTM(frame * GetTicksPerFrame(), readTransform(key, true));
      }
    } else {
      node->SetNodeTM(0, readTransform(transform, false));
    }
  }

  for (const NodeSwitch &s : nodeSwitches)
    if (place.has(s.key))
      (node->*s.set)(place.member(s.key).boolean() ? TRUE : FALSE);
  // Selected in the order of the description, for the commands that work on the selection.
  if (place.has("selected") && place.member("selected").boolean())
    GetCOREInterface()->SelectNode(node, 0);
  if (place.has("visibility"))
    node->SetVisibility(0, place.member("visibility").floatNumber(0.0, 1.0));
  if (place.has("gbufferId"))
    node->SetGBufID(static_cast<ULONG>(place.member("gbufferId").integer(0, 65535)));
  if (place.has("wireColor")) {
    JsonPlace wire = place.member("wireColor");
    if (wire.size() != 3)
      wire.error("a wire colour: an array of 3 integers 0-255");
    // RGB puts red in the lowest byte: 255, 128, 0 give 0x000080FF.
    node->SetWireColor(RGB(wire.element(0).integer(0, 255), wire.element(1).integer(0, 255),
                           wire.element(2).integer(0, 255)));
  }

  if (place.has("userProps")) {
    JsonPlace props = place.member("userProps");
    props.expectObject();
    for (const std::string &key : keysOf(props)) {
      JsonPlace value = props.member(key);
      // The host keeps user properties as lines of the form key = value, so an "=" or a line break
      // in a key would be read as something else. A key of blanks only is refused too.
      if (key.find_first_of("=\r\n") != std::string::npos || key.find_first_not_of(" \t") == std::string::npos)
        value.error("a user property key is a word without \"=\" or line breaks");
      // Integers have to be tested before numbers in general, as is_number is true for both: 3 is
      // stored as an integer and 3.0 as a float.
      if (value.value().is_boolean())
        node->SetUserPropBool(key, value.boolean());
      else if (value.value().is_number_integer())
        node->SetUserPropInt(key, value.integer());
      else if (value.value().is_number())
        node->SetUserPropFloat(key, value.floatNumber());
      else if (value.value().is_string() && value.text(true).find_first_of("\r\n") == std::string::npos)
        node->SetUserPropString(key, value.text(true));
      else
        value.fail("true, false, a number or text on one line");
    }
  }
  // Appended once for each node and only here; readNodes depends on this for parents and targets.
  scene_->nodes.push_back(info);
}

Object *SceneReader::withModifiers(const JsonPlace &place, Object *object) {
  if (!place.value().is_array())
    place.fail("a list of modifiers, the top of the stack first");
  std::vector<Modifier *> stack;
  for (std::size_t k = 0; k < place.size(); ++k) {
    JsonPlace entry = place.element(k);
    entry.expectObject();
    // "enabled" is the one key beyond class and parameters, and leaving it out keeps the modifier
    // on.
    auto *mod = static_cast<Modifier *>(createWithParams(entry, OSM_CLASS_ID, {"enabled"}));
    if (entry.has("enabled") && !entry.member("enabled").boolean())
      mod->DisableMod();
    // Holds the order of the description: for [A, B] the loop below adds B and then A, which
    // leaves A on top.
    stack.push_back(mod);
  }
  // Made even for an empty list, so the caller may cast the result to IDerivedObject in any case.
  auto *derived = new IDerivedObject(object);
  // Each modifier added goes on top, so the bottom one comes first.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    derived->AddModifier(*it);
  return derived;
}

ReferenceTarget *SceneReader::create(const JsonPlace &place, SClass_ID superClassID) {
  const std::string name = place.text();
  ClassDesc2 *cd = findClassByName(superClassID, name);
  if (cd == nullptr)
    place.error("no " + superClassName(superClassID) + " class of that name is loaded" +
                suggestName(name, classNames(superClassID)));
  // The superclass passed on must be the one the class was found by, since it decides which type
  // the raw pointer is cast to.
  ReferenceTarget *target = asTarget(cd->Create(FALSE), superClassID);
  if (target == nullptr)
    place.error("the class could not make an object");
  scene_->keep(target);
  return target;
}

ReferenceTarget *SceneReader::createWithParams(const JsonPlace &place, SClass_ID superClassID,
                                               std::vector<std::string> keys) {
  // The caller's extra keys are only let through here; the caller reads them itself once it has
  // the object.
  keys.insert(keys.end(), {"class", "params"});
  place.expectKeys(keys);
  ReferenceTarget *target = create(place.member("class"), superClassID);
  // Scene objects read their files, also when a setting names the object.
  const FileNames outer = fileNames_;
  // Goes by the class being made and not by who asks: a map inside a light's parameters looks for
  // textures, while the light itself reads files that must exist.
  fileNames_ = superClassID == MATERIAL_CLASS_ID || superClassID == TEXMAP_CLASS_ID ? FileNames::textures
                                                                                    : FileNames::read;
  if (place.has("params"))
    readParams(*target, place.member("class").text(), place.member("params"));
  // This call may be nested in the parameters of another object, whose remaining file names need
  // their own mode again.
  fileNames_ = outer;
  return target;
}

void SceneReader::readParams(Animatable &owner, const std::string &className, const JsonPlace &params) {
  params.expectObject();
  for (const std::string &name : keysOf(params)) {
    JsonPlace value = params.member(name);
    ParamSlot slot = findParam(owner, name);
    if (!slot)
      value.error("the class \"" + className + "\" has no parameter \"" + name + "\"" +
                  suggestName(name, paramNames(owner)));
    // Passing the reader itself lets a value lead back into named(), so nested materials and maps
    // are complete before the parameter that holds them is set.
    setParam(slot, value, *this);
  }
}

ReferenceTarget *SceneReader::named(const JsonPlace &place, const Library &library) {
  // A name leads to one object shared by everything that uses the name; a description in place
  // makes a new object each time it is read.
  if (place.value().is_string())
    return byName(place, place.text(), library);
  if (!place.value().is_object())
    place.fail(std::string("the name of a ") + library.what + " or an object that describes one");
  auto *made = static_cast<MtlBase *>(createWithParams(place, library.superClassID, {"name", "gbufferId"}));
  // This name only labels the object. It is not entered in the scene's lists, so other places
  // cannot refer to it.
  if (place.has("name"))
    made->SetName(place.member("name").text().c_str());
  readEffectsChannel(place, *made);
  return made;
}

void SceneReader::readEffectsChannel(const JsonPlace &place, MtlBase &made) {
  if (place.has("gbufferId"))
    made.SetGBufID(place.member("gbufferId").integer(0, 65535));
}

ReferenceTarget *SceneReader::byName(const JsonPlace &place, const std::string &name, const Library &library) {
  const bool isMaterial = library.superClassID == MATERIAL_CLASS_ID;
  // Later requests end here with the object that the first one made.
  if (isMaterial ? scene_->materials.count(name) : scene_->maps.count(name))
    return isMaterial ? static_cast<ReferenceTarget *>(scene_->materials[name]) : scene_->maps[name];
  const std::map<std::string, JsonPlace> &listed = definitions(library);
  auto entry = listed.find(name);
  if (entry == listed.end()) {
    std::vector<std::string> known = root_.has(library.list) ? keysOf(root_.member(library.list)) : std::vector<std::string>();
    place.error(std::string("no ") + library.what + " is named " + describeJson(Json(name)) + " in \"" + library.list +
                "\"" + suggestName(name, known));
  }
  // The list is part of the key because a material and a map may share a name: "materials/wood"
  // and "maps/wood" do not clash.
  const std::string key = std::string(library.list) + "/" + name;
  // The insert fails only while the same entry is still being made further up the call chain, as
  // when map A uses B and B uses A. It has to precede createWithParams, or that recursion would
  // not end.
  if (!making_.insert(key).second)
    place.error(std::string("the ") + library.what + " " + describeJson(Json(name)) + " contains itself");
  // The reference outlasts the nested calls below, since a std::map does not move its entries when
  // others are added.
  const JsonPlace &definition = entry->second;
  definition.expectObject();
  auto *made = static_cast<MtlBase *>(createWithParams(definition, library.superClassID, {"gbufferId"}));
  // The name comes from the key in the list, so an entry there may not carry a "name" of its own.
  made->SetName(name.c_str());
  readEffectsChannel(definition, *made);
  // Released only now that the parameters are read. The object then enters the scene's list, where
  // the test at the top finds it.
  making_.erase(key);
  if (isMaterial)
    scene_->materials[name] = static_cast<Mtl *>(made);
  else
    scene_->maps[name] = static_cast<Texmap *>(made);
  return made;
}

const std::map<std::string, JsonPlace> &SceneReader::definitions(const Library &library) {
  // An empty map is entered on the first call, so a document without the list, or with something
  // other than an object there, is examined once and then simply knows no names.
  auto [it, added] = definitions_.try_emplace(&library);
  if (added && root_.has(library.list) && root_.member(library.list).value().is_object())
    for (auto &[name, definition] : root_.member(library.list).members())
      it->second.emplace(name, std::move(definition));
  return it->second;
}

Object *SceneReader::readObject(const JsonPlace &place, std::string &content) {
  place.expectObject();
  // "class" excludes "type": createWithParams accepts no keys but "class" and "params".
  if (place.has("class")) {
    auto *object = static_cast<Object *>(createWithParams(place, GEOMOBJECT_CLASS_ID));
    content = place.member("class").text();
    return object;
  }
  if (!place.has("type"))
    place.error("missing \"type\" (or \"class\" for a plug-in object)");
  // choice gives the position in this list, which the switch uses: "box" is 0 and "particles" is
  // 5. The order must match the cases.
  const int type = place.member("type").choice({"box", "sphere", "plane", "cylinder", "mesh", "particles"});
  if (type == 5)
    return readParticleSystem(place, content);
  // The lower bound rules out zero and negative sizes.
  auto size = [&](const char *key, float fallback) {
    return place.has(key) ? place.member(key).floatNumber(1e-6) : fallback;
  };
  // low is the least count that the shape accepts: 4 segments for a sphere, 1 for a plane, 3 sides
  // for a cylinder. The upper bound of 1000 is the same for all.
  auto count = [&](const char *key, int low, int fallback) {
    return place.has(key) ? place.member(key).integer(low, 1000) : fallback;
  };
  TriObject *object = nullptr;
  switch (type) {
  case 0:
    place.expectKeys({"type", "length", "width", "height"});
    object = CreateBoxObject(size("length", 10.0f), size("width", 10.0f), size("height", 10.0f));
    content = "box";
    break;
  case 1:
    place.expectKeys({"type", "radius", "segments"});
    object = CreateSphereObject(size("radius", 10.0f), count("segments", 4, 32));
    content = "sphere";
    break;
  case 2:
    place.expectKeys({"type", "length", "width", "lengthSegs", "widthSegs"});
    object = CreatePlaneObject(size("length", 100.0f), size("width", 100.0f), count("lengthSegs", 1, 1),
                               count("widthSegs", 1, 1));
    content = "plane";
    break;
  case 3:
    place.expectKeys({"type", "radius", "height", "sides"});
    object = CreateCylinderObject(size("radius", 5.0f), size("height", 10.0f), count("sides", 3, 24));
    content = "cylinder";
    break;
  // Only "mesh" gets here, as particle systems have returned above.
  default: {
    place.expectKeys({"type", "file", "vertices", "faces", "uvs", "uvFaces", "smooth"});
    MeshData data;
    if (place.has("file")) {
      for (const char *inlineKey : {"vertices", "faces", "uvs", "uvFaces"})
        if (place.has(inlineKey))
          place.member(inlineKey).error("a mesh comes from a \"file\" or from \"vertices\" and \"faces\", not both");
      JsonPlace file = place.member("file");
      // Nodes and particle shapes are read in the mode for existing files, so a missing mesh file
      // ends the read here and is not merely noted.
      const std::string path = fileName(file);
      // Errors about the file's content, raised here or kept by the preload thread, are reported
      // at the "file" key.
      try {
        // takeMesh waits until the thread is done with this file. It gives nothing for a file that
        // was not read ahead, such as a mesh used as a particle shape, or that an earlier node has
        // taken; the file is then read here.
        std::optional<MeshData> preloaded = preload_ ? preload_->takeMesh(path) : std::nullopt;
        data = preloaded ? std::move(*preloaded) : readObjFile(path);
      } catch (const InputError &e) {
        file.error(e.what());
      }
      content = "mesh from " + file.text();
    } else {
      data = readInlineMesh(place);
      content = "mesh";
    }
    // An explicit choice replaces the file's normals and groups: one smooth group, or flat faces.
    std::optional<DWORD> smoothing;
    if (place.has("smooth")) {
      // True puts all faces in the first smoothing group and false in none. Without the key the
      // option stays empty and the mesh data decides.
      smoothing = place.member("smooth").boolean() ? 1 : 0;
      data.normals.clear();
      data.normalFaces.clear();
    }
    object = CreateNewTriObject();
    buildMesh(std::move(data), object->GetMesh(), smoothing);
    break;
  }
  }
  // Only the built-in shapes need this; plug-in objects and particle systems were handed to the
  // scene before they were returned.
  scene_->keep(object);
  content += ", " + std::to_string(object->GetMesh().getNumFaces()) + " faces";
  return object;
}

Object *SceneReader::readParticleSystem(const JsonPlace &place, std::string &content) {
  place.expectKeys({"type", "shape", "material", "particles"});
  ParticleSystemDesc desc;
  std::string shapeContent = "no shape";
  if (place.has("shape")) {
    JsonPlace shape = place.member("shape");
    // Particle systems do not nest: their shapes are the other objects.
    if (shape.value().is_object() && shape.value().value("type", Json()) == Json("particles"))
      shape.member("type").fail("an object that is not a particle system");
    desc.shape = readObject(shape, shapeContent);
  }
  if (place.has("material"))
    desc.material = material(place.member("material"));
  // Keeps a missing "particles" key apart from an empty list, which gives a count of 0.
  desc.hasAmount = place.has("particles");
  if (desc.hasAmount) {
    JsonPlace list = place.member("particles");
    desc.count = static_cast<int>(list.size());
    // A channel exists when any particle gives it; the others take its default.
    auto channel = [&](const char *key, auto &values, auto fallback, auto read) {
      // When no particle has the key, values stays empty and the second loop has nothing to do.
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list.element(i).has(key)) {
          values.assign(list.size(), fallback);
          break;
        }
      // If only the second of three particles gives "scale" 2, all three start as (1, 1, 1) and
      // index 1 becomes (2, 2, 2).
      for (std::size_t i = 0; i < values.size(); ++i)
        if (list.element(i).has(key))
          values[i] = read(list.element(i).member(key));
    };
    // Axis and angle in degrees (per second for a spin); the axis need not be unit length.
    auto angleAxis = [](const JsonPlace &value, float perUnit) {
      // perUnit turns an angle per second into one per tick for spins, so 90 degrees per second
      // becomes pi / 2 / TIME_TICKSPERSEC; orientations pass 1 and keep the angle.
      value.expectKeys({"axis", "angle"});
      return AngAxis(value.member("axis").point3(), radians(value.member("angle").floatNumber()) / perUnit);
    };
    // Descriptions give speeds and spins per second, the particle system takes them per tick.
    const float ticksPerSecond = static_cast<float>(TIME_TICKSPERSEC);
    // Checks the keys of every particle before a channel is read, since a misspelt key would
    // otherwise look like one left out and quietly take the default.
    for (std::size_t i = 0; i < list.size(); ++i)
      list.element(i).expectKeys({"position", "speed", "orientation", "spin", "scale", "materialIndex"});
    channel("position", desc.positions, Point3(0.0f, 0.0f, 0.0f), [](const JsonPlace &v) { return v.point3(); });
    channel("speed", desc.speeds, Point3(0.0f, 0.0f, 0.0f),
            [&](const JsonPlace &v) { return v.point3() / ticksPerSecond; });
    channel("orientation", desc.orientations, Quat(),
            [&](const JsonPlace &v) { return Quat(angleAxis(v, 1.0f)); });
    channel("spin", desc.spins, AngAxis(), [&](const JsonPlace &v) { return angleAxis(v, ticksPerSecond); });
    channel("scale", desc.scales, Point3(1.0f, 1.0f, 1.0f), [](const JsonPlace &v) {
      return v.value().is_number() ? Point3(1.0f, 1.0f, 1.0f) * v.floatNumber() : v.point3();
    });
    channel("materialIndex", desc.mtlIndices, -1, [](const JsonPlace &v) { return v.integer(-1, 65535); });
  }
  Object *system = CreateParticleSystem(desc);
  if (system == nullptr)
    place.error("the host's particle-flow module could not make the particle system");
  scene_->keep(system);
  content = "particle system of " + std::to_string(desc.count) + " particles, shape: " + shapeContent;
  return system;
}

Object *SceneReader::readLight(const JsonPlace &place, std::string &content) {
  place.expectObject();
  if (place.has("class")) {
    auto *light = static_cast<Object *>(createWithParams(place, LIGHT_CLASS_ID));
    content = place.member("class").text() + " light";
    return light;
  }
  if (!place.has("type"))
    place.error("missing \"type\" (or \"class\" for a plug-in light)");
  // The position in this list is cast to LightType below, so the order has to match the host's
  // values for omni, spot and direct.
  const int type = place.member("type").choice({"omni", "spot", "direct"});
  std::vector<std::string> keys = {"type",           "color",     "intensity",     "decay",
                                   "decayRadius",    "on",        "affectDiffuse", "affectSpecular",
                                   "nearAttenuation", "farAttenuation", "shadowType"};
  if (type != OMNI_LGT)
    keys.insert(keys.end(), {"hotspot", "falloff", "aspect", "shape"});
  place.expectKeys(keys);
  auto *light = new GenLight(static_cast<LightType>(type));
  // Handed to the scene at once, so the light is not lost when one of the later keys fails.
  scene_->keep(light);
  content = std::string(type == OMNI_LGT ? "omni" : type == SPOT_LGT ? "spot" : "direct") + " light";
  if (place.has("color")) {
    const Color c = place.member("color").color();
    light->SetRGBColor(0, Point3(c.r, c.g, c.b));
  }
  if (place.has("intensity"))
    light->SetIntensity(0, place.member("intensity").floatNumber());
  if (type != OMNI_LGT) {
    // Spot cones are angles in degrees; direct beams are radii in scene units.
    const double widest = type == SPOT_LGT ? 179.5 : 1e30;
    // The falloff is read first because it is the upper bound of the hotspot. With neither given
    // they are 45 and 43; with a falloff of 30 alone, the hotspot becomes min(43, 30) = 30.
    const float falloff = place.has("falloff") ? place.member("falloff").floatNumber(1e-3, widest) : 45.0f;
    const float hotspot =
        place.has("hotspot") ? place.member("hotspot").floatNumber(1e-3, falloff) : std::min(43.0f, falloff);
    light->SetFallsize(0, falloff);
    light->SetHotspot(0, hotspot);
    if (place.has("aspect"))
      light->SetAspect(0, place.member("aspect").floatNumber(1e-3, 1e3));
    if (place.has("shape"))
      light->SetSpotShape(place.member("shape").choice({"rectangle", "circle"}) == 0 ? RECT_LIGHT : CIRCLE_LIGHT);
  }
  // The position in the list is the decay type itself: 0, 1 or 2, so the order must stay.
  if (place.has("decay"))
    light->SetDecayType(place.member("decay").choice({"none", "inverse", "inverseSquare"}));
  if (place.has("decayRadius"))
    light->SetDecayRadius(0, place.member("decayRadius").floatNumber(1e-6));
  // The near and the far range differ only in these constants and in the setter that switches the
  // range on, so one loop reads both.
  const struct {
    const char *key;
    int start, end;
    void (GenLight::*use)(int);
  } ranges[] = {{"nearAttenuation", ATTEN1_START, ATTEN1_END, &GenLight::SetUseAttenNear},
                {"farAttenuation", ATTEN_START, ATTEN_END, &GenLight::SetUseAtten}};
  for (const auto &range : ranges) {
    if (!place.has(range.key))
      continue;
    // Giving a range also switches it on; there is no separate key for that.
    JsonPlace pair = place.member(range.key);
    if (pair.size() != 2)
      pair.fail("the start and end distance");
    const float start = pair.element(0).floatNumber(0.0);
    // May equal the start but not lie before it.
    const float end = pair.element(1).floatNumber(start);
    (light->*range.use)(1);
    light->SetAtten(0, range.start, start);
    light->SetAtten(0, range.end, end);
  }
  if (place.has("on"))
    light->SetUseLight(place.member("on").boolean());
  if (place.has("affectDiffuse"))
    light->SetAffectDiffuse(place.member("affectDiffuse").boolean());
  if (place.has("affectSpecular"))
    light->SetAffectSpecular(place.member("affectSpecular").boolean());
  if (place.has("shadowType")) {
    JsonPlace shadow = place.member("shadowType");
    shadow.expectObject();
    light->SetShadowGenerator(static_cast<ShadowType *>(createWithParams(shadow, SHADOW_TYPE_CLASS_ID)));
    // Naming a shadow type also turns the light's shadows on.
    light->SetShadow(1);
    content += " with " + shadow.member("class").text() + " shadows";
  }
  return light;
}

Object *SceneReader::readCamera(const JsonPlace &place, bool targeted, std::string &content) {
  place.expectObject();
  if (place.has("class")) {
    auto *camera = static_cast<Object *>(createWithParams(place, CAMERA_CLASS_ID));
    content = place.member("class").text() + " camera";
    return camera;
  }
  place.expectKeys({"fov", "ortho", "clip", "targetDistance"});
  // The camera type follows from whether the node has a "target" key; the link to that node is
  // made later, in readNodes.
  auto *camera = new GenCamera(targeted ? TARGETED_CAMERA : FREE_CAMERA);
  scene_->keep(camera);
  content = targeted ? "target camera" : "free camera";
  if (place.has("fov"))
    camera->SetFOV(0, radians(place.member("fov").floatNumber(1e-3, 179.5)));
  if (place.has("ortho"))
    camera->SetOrtho(place.member("ortho").boolean());
  if (place.has("clip")) {
    JsonPlace clip = place.member("clip");
    if (clip.size() != 2)
      clip.fail("the near and far clip distance");
    // Read first because it is the lower bound of the far distance. Giving "clip" at all switches
    // manual clipping on.
    const float hither = clip.element(0).floatNumber(0.0);
    camera->SetManualClip(1);
    camera->SetClipDist(0, CAM_HITHER_CLIP, hither);
    camera->SetClipDist(0, CAM_YON_CLIP, clip.element(1).floatNumber(hither));
  }
  if (place.has("targetDistance"))
    camera->SetTDist(0, place.member("targetDistance").floatNumber(1e-6));
  return camera;
}

void SceneReader::chooseCamera() {
  // Ranks a node: 2 for a camera, 1 for a light, 0 for other content or none. A node named by
  // "camera" may be either of the first two, while the choice made without that key takes cameras
  // only.
  auto viewsFrom = [](INode *node) {
    Object *object = node->GetObjectRef();
    SClass_ID sc = object != nullptr ? object->SuperClassID() : 0;
    return sc == CAMERA_CLASS_ID ? 2 : sc == LIGHT_CLASS_ID ? 1 : 0;
  };
  if (root_.has("camera")) {
    JsonPlace place = root_.member("camera");
    auto named = nodes_.find(place.text());
    if (named == nodes_.end())
      place.error("no node is named " + describeJson(place.value()));
    INode *node = named->second;
    if (viewsFrom(node) == 0)
      place.error("the node holds no camera or light to render from");
    scene_->camera = node;
    return;
  }
  // The first camera in list order.
  for (const LoadedScene::NodeInfo &info : scene_->nodes) {
    // nodes_ is sorted by name, so the loop goes by the scene's own list and looks each node up
    // here.
    INode *node = nodes_.at(info.name);
    if (viewsFrom(node) == 2) {
      scene_->camera = node;
      return;
    }
  }
  root_.error("no camera to render from: add a node with a \"camera\"");
}

} // namespace

std::unique_ptr<LoadedScene> readSceneFile(const std::string &path, ScenePreload *preload) {
  // With a preload this document stays empty and the preload's is used; document() waits for the
  // thread and raises its errors here. path must be the one the preload was made for, as relative
  // file names start from its folder. Either document outlives the reader, which ends with the
  // statement below.
  const Json document = preload ? Json() : parseJson(readTextFile(path, maxDescriptionBytes), path);
  std::unique_ptr<LoadedScene> scene =
      SceneReader(preload ? preload->document() : document, path, baseOf(path), preload).read();
  // The description counts as an input file too, beside the files that it names.
  scene->inputFiles.push_back(path);
  return scene;
}

// run() starts while the object is still being constructed and uses the other members, so thread_
// has to be declared after all of them.
ScenePreload::ScenePreload(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}

ScenePreload::~ScenePreload() {
  // The thread looks at this between meshes only, so join can take as long as the file being
  // parsed. Meshes not reached are never marked done, so no reader may still be waiting in
  // takeMesh by now.
  stop_ = true;
  thread_.join();
}

void ScenePreload::run() {
  // Everything is gathered in locals and published in one step. An exception that left a thread's
  // function would end the program, so each is stored and raised again in the thread that asks.
  std::vector<Mesh> meshes;
  Json document;
  std::exception_ptr error;
  try {
    document = parseJson(readTextFile(path_, maxDescriptionBytes), path_);
    // The meshes that the reader reads from files, where the description has them; what it
    // refuses is only read ahead for nothing.
    const fs::path base = baseOf(path_);
    // The document is not const here, and [] on a missing key would add it, so contains is asked
    // first.
    const Json *nodes = document.is_object() && document.contains("nodes") ? &document["nodes"] : nullptr;
    if (nodes && nodes->is_array())
      for (const Json &node : *nodes) {
        if (!node.is_object() || !node.contains("object")) continue;
        const Json &object = node["object"];
        if (!object.is_object() || object.value("type", Json()) != "mesh" || !object.contains("file")) continue;
        const Json &file = object["file"];
        if (!file.is_string() || file.get_ref<const std::string &>().empty()) continue;
        // Resolved as the reader's fileName does it, since takeMesh finds a mesh by comparing the
        // path text.
        const std::string meshPath = resolvePath(file.get<std::string>(), base);
        // A file used by several nodes is listed once, and so read ahead for the first of them
        // only.
        if (std::none_of(meshes.begin(), meshes.end(), [&](const Mesh &mesh) { return mesh.path == meshPath; }))
          meshes.emplace_back().path = meshPath;
      }
  } catch (...) {
    error = std::current_exception();
  }
  {
    // Document, error and list appear together with the flag under one lock, so whoever sees
    // documentRead_ sees all of them.
    std::lock_guard held(lock_);
    document_ = std::move(document);
    documentError_ = error;
    meshes_ = std::move(meshes);
    documentRead_ = true;
  }
  changed_.notify_all();
  // The list keeps its size and paths from here on, so the loop reads them without the lock; only
  // results are stored under it.
  for (size_t i = 0; i < meshes_.size() && !stop_; i++) {
    std::optional<MeshData> data;
    std::exception_ptr failure;
    try {
      data = readObjFile(meshes_[i].path);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      // Parsing ran without the lock, so the reader could meanwhile take meshes that were finished
      // earlier.
      std::lock_guard held(lock_);
      meshes_[i].data = std::move(data);
      meshes_[i].error = failure;
      meshes_[i].done = true;
    }
    changed_.notify_all();
  }
}

const Json &ScenePreload::document() {
  // Can be called again: the document stays here, and a stored error is raised each time. The
  // reference stays good after the lock is released, because run() does not touch the document
  // once it is published.
  std::unique_lock held(lock_);
  changed_.wait(held, [this] { return documentRead_; });
  if (documentError_) std::rethrow_exception(documentError_);
  return document_;
}

std::optional<MeshData> ScenePreload::takeMesh(const std::string &path) {
  std::unique_lock held(lock_);
  // Until then the list is empty, and every path would seem not to have been read ahead.
  changed_.wait(held, [this] { return documentRead_; });
  for (Mesh &mesh : meshes_) {
    if (mesh.path != path || mesh.taken) continue;
    // Waiting releases the lock, which lets the thread store its result. The reference to the mesh
    // remains valid, as the list is not resized any more.
    changed_.wait(held, [&mesh] { return mesh.done; });
    // Set before an error is raised too, so a second request for this path gets nothing and reads
    // the file itself. The data is moved out below and could not be given twice.
    mesh.taken = true;
    if (mesh.error) std::rethrow_exception(mesh.error);
    return std::move(mesh.data);
  }
  return std::nullopt;
}

// Applies one setting to a scene that is already read, through the same setSetting as the
// description's, so the new value replaces the one from the file.
void setSettingFromText(LoadedScene &scene, const std::string &name, const std::string &text,
                        const std::string &origin) {
  // Materials and maps by their names in the description; file names from the working folder,
  // where the command was typed.
  class CommandLineReferences : public ParamReferences {
  public:
    explicit CommandLineReferences(LoadedScene &scene) : scene_(scene) {}
    Mtl *material(const JsonPlace &place) override {
      // Finds only what the reader has entered by name; nothing is made here.
      auto it = scene_.materials.find(place.text());
      if (it == scene_.materials.end())
        place.error("the description names no material " + describeJson(place.value()));
      return it->second;
    }
    Texmap *map(const JsonPlace &place) override {
      auto it = scene_.maps.find(place.text());
      if (it == scene_.maps.end())
        place.error("the description names no map " + describeJson(place.value()));
      return it->second;
    }
    std::string fileName(const JsonPlace &place) override {
      // Not tested for existence, just as file names in the description's settings are not.
      return resolvePath(place.text(true), fs::current_path());
    }
    void node(const JsonPlace &place, IParamBlock2 &block, ParamID id, int tab) override {
      // All nodes exist by now, so the value is set at once and needs no queue.
      INode *found = scene_.scene().GetINodeByName(place.text().c_str());
      if (found == nullptr)
        place.error("the description names no node " + describeJson(place.value()));
      block.SetValue(id, 0, static_cast<ReferenceTarget *>(found), tab);
    }

  private:
    LoadedScene &scene_;
  } refs(scene);
  ParamSlot slot = findParam(*scene.renderer, name);
  // The parameter's type decides how the text is read. For an unknown name the text is passed on
  // as it is, and setSetting then reports the name with a suggestion.
  const Json value = slot ? paramValueFromText(*slot.def, text) : Json(text);
  setSetting(scene, name, JsonPlace(value, origin), refs);
}
