/*
 * Saves a scene with the core interface's settings to one file and builds it again from such a
 * file. Saving numbers the objects reachable from the node tree, renderer, environment map and
 * view node, then writes settings, object table, node tree and object data as chunks behind a
 * prefix. Loading takes the chunks in that order: the table makes the objects, and later chunks
 * refer to them by number. LoadedObjects holds them meanwhile, and the old tree is taken down only
 * once the last chunk is read, so a SceneFileError during reading comes before that.
 */
#include "host/scenefile.h"

#include "host/camera.h"
#include "host/chunkfields.h"
#include "host/classdesc.h"
#include "host/classdirectory.h"
#include "host/coreinterface.h"
#include "host/derivedobject.h"
#include "host/filereplacement.h"
#include "host/genlight.h"
#include "host/iload.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/paramblock.h"
#include "host/particleflow.h"
#include "host/renderer.h"
#include "host/scene.h"
#include "host/toneop.h"
#include "host/triobject.h"
#include "winpath.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

constexpr char magic[8] = {'K', 'L', 'S', 'C', 'E', 'N', 'E', '\0'};
constexpr uint32_t formatVersion = 1;
// Eight bytes of magic, four of format version and four of the body's checksum, both words with
// the low byte first.
constexpr std::size_t prefixSize = 16;
// Files past this size are not read: no scene of the host comes near it.
constexpr std::size_t maxFileSize = std::size_t(1) << 30;
// Node trees deeper than this are refused: walks over the tree recurse.
constexpr int maxTreeDepth = 1000;

// These values are stored in files, so changing one makes existing files unreadable. Settings,
// object table, node tree and object data stand at the top level; entries nest in the table, and
// each object chunk nests its own data and its references.
enum ChunkId : USHORT {
  objectTableChunk = 0x0010,
  objectEntryChunk = 0x0011,
  objectDataChunk = 0x0020,
  objectChunk = 0x0021,
  referencesChunk = 0x0022,
  ownDataChunk = 0x0023,
  settingsChunk = 0x0030,
  nodeTreeChunk = 0x0040,
};

// The scene-wide settings: the render dialog, the environment and the current renderer.
struct SceneSettings {
  // These are object numbers of the file, with -1 for none.
  int32_t root = -1, renderer = -1, environmentMap = -1, viewNode = -1;
  bool useEnvironmentMap = true;
  int32_t width = 640, height = 480;
  float pixelAspect = 1.0f;
  int32_t animStart = 0, animEnd = 0, time = 0;
  Point3 background, ambient;
  int32_t outputBits = 0;
  // Written after the fields above; a file without them has no exposure and one meter per unit.
  bool hasExposure = false;
  float exposure = 1.0f;
  float metersPerUnit = 1.0f;
};

// The same calls serve writer and reader, so their order is the layout of the chunk: moving or
// inserting a field shifts everything read after it.
template <class Io>
void transfer(Io &io, SceneSettings &s) {
  for (int32_t *id : {&s.root, &s.renderer, &s.environmentMap, &s.viewNode})
    io.field(*id);
  io.field(s.useEnvironmentMap);
  io.field(s.width);
  io.field(s.height);
  io.field(s.pixelAspect);
  io.field(s.animStart);
  io.field(s.animEnd);
  io.field(s.time);
  io.field(s.background);
  io.field(s.ambient);
  io.field(s.outputBits);
}

// Read only when the settings chunk has bytes left after the fields of transfer; otherwise the
// defaults in SceneSettings stand.
template <class Io>
void transferAdded(Io &io, SceneSettings &s) {
  io.field(s.hasExposure);
  io.field(s.exposure);
  io.field(s.metersPerUnit);
}

uint32_t checksum(const uint8_t *data, std::size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    // The length parameter of crc32 is a uInt, which may be narrower than size_t, so the data goes
    // in pieces of at most 1 GiB, each continuing the previous sum.
    const uInt piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    crc = crc32(crc, data, piece);
    data += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

std::string className(ReferenceTarget *target) {
  std::string name;
  target->GetClassName(name);
  // Gives the error messages a word to use when a class has no name.
  return name.empty() ? "object" : name;
}

std::string classText(SClass_ID superClass, Class_ID id) {
  char text[96];
  std::snprintf(text, sizeof text, "superclass 0x%lx, class (0x%08lx, 0x%08lx)", static_cast<unsigned long>(superClass),
                static_cast<unsigned long>(id.PartA()), static_cast<unsigned long>(id.PartB()));
  return text;
}

// The objects of a scene in file order: every object after the owner of its blocks.
class Numbering {
public:
  // Numbers target and then, depth first, what it references. Null and already numbered targets
  // return at once, which also ends the recursion on shared objects and cycles.
  void add(ReferenceTarget *target) {
    if (target == nullptr || ids_.count(target))
      return;
    // The owner must get the lower number, because readObjectTable refuses a block whose owner
    // does not come before it. Numbering the owner visits its references and may number this very
    // block on the way, hence the second check below.
    if (auto *block = dynamic_cast<IParamBlock2 *>(target))
      add(dynamic_cast<ReferenceTarget *>(block->GetOwner()));
    if (ids_.count(target))
      return;
    // The number is given before the references are visited, so a cycle leading back here stops at
    // the first check.
    ids_[target] = static_cast<int>(objects_.size());
    objects_.push_back(target);
    for (int i = 0; i < target->NumRefs(); ++i)
      add(target->GetReference(i));
  }
  // Parents are recorded before their children, and nodes() keeps that order for the node tree
  // chunk.
  void addTree(INode *node) {
    add(node);
    nodes_.push_back(node);
    for (int i = 0; i < node->NumberOfChildren(); ++i)
      addTree(node->GetChildNode(i));
  }
  // Answers -1 for null and for anything not numbered, which is how the file writes an absent
  // object.
  int id(const void *target) const {
    auto it = ids_.find(target);
    return target == nullptr || it == ids_.end() ? -1 : it->second;
  }
  const std::vector<ReferenceTarget *> &objects() const { return objects_; }
  const std::vector<INode *> &nodes() const { return nodes_; }

private:
  std::unordered_map<const void *, int> ids_;
  std::vector<ReferenceTarget *> objects_;
  std::vector<INode *> nodes_;
};

// An entry does not store its number: its position in the table is the number, so every object
// needs exactly one entry, in order.
void writeObjectTable(ISave &isave, const Numbering &numbering) {
  ChunkWriter io(&isave);
  isave.BeginChunk(objectTableChunk);
  for (ReferenceTarget *object : numbering.objects()) {
    isave.BeginChunk(objectEntryChunk);
    uint32_t superClass = object->SuperClassID();
    Class_ID id = object->ClassID();
    uint32_t a = id.PartA(), b = id.PartB();
    io.field(superClass);
    io.field(a);
    io.field(b);
    // A block is made again from the parameter description of its owner's class, so its entry also
    // names the owner and the block's id.
    if (auto *block = dynamic_cast<IParamBlock2 *>(object)) {
      int32_t owner = numbering.id(dynamic_cast<ReferenceTarget *>(block->GetOwner()));
      int32_t blockId = block->ID();
      io.field(owner);
      io.field(blockId);
    }
    isave.EndChunk();
  }
  isave.EndChunk();
}

// Writes one chunk per object in table order, which is how readObjectData pairs data with objects.
// Own data goes before the references because loading it may change how many references the object
// has, and references past that number are skipped.
void writeObjectData(ISave &isave, const Numbering &numbering) {
  ChunkWriter io(&isave);
  isave.BeginChunk(objectDataChunk);
  for (ReferenceTarget *object : numbering.objects()) {
    isave.BeginChunk(objectChunk);
    isave.BeginChunk(ownDataChunk);
    if (object->Save(&isave) != IO_OK)
      throw SceneFileError("the " + className(object) + " could not be saved");
    isave.EndChunk();
    isave.BeginChunk(referencesChunk);
    uint32_t count = static_cast<uint32_t>(std::max(object->NumRefs(), 0));
    io.field(count);
    for (int i = 0; i < object->NumRefs(); ++i) {
      ReferenceTarget *target = object->GetReference(i);
      int32_t id = numbering.id(target);
      // Stored beside the number so that the load can tell when a reference leads to an object of
      // another kind.
      uint32_t superClass = target != nullptr ? target->SuperClassID() : 0;
      io.field(id);
      io.field(superClass);
    }
    isave.EndChunk();
    isave.EndChunk();
  }
  isave.EndChunk();
}

// What a load makes: the objects in file order, kept alive until the scene takes them.
class LoadedObjects : public ReferenceMaker {
public:
  // Frees the nodes that no tree took: all of them after a failed load, the file's own root after
  // a successful one. releaseNode has set the others to null.
  ~LoadedObjects() override {
    for (INode *node : nodes_)
      if (node != nullptr)
        node->DeleteThis();
  }
  int NumRefs() override { return static_cast<int>(held_.size()); }
  RefTargetHandle GetReference(int i) override { return held_[static_cast<size_t>(i)]; }
  void SetReference(int i, RefTargetHandle target) override { held_[static_cast<size_t>(i)] = target; }

  // Nodes go into nodes_ and not into held_, since the destructor deletes them directly.
  void addNode(INode *node) {
    nodes_.push_back(node);
    objects.push_back(node);
  }
  void add(ReferenceTarget *target) {
    // A null takes its place too; without it the numbers of all later objects would shift against
    // the file.
    objects.push_back(target);
    if (target == nullptr)
      return;
    // Nulls get no slot here, so indexes into held_ can differ from object numbers.
    held_.push_back(nullptr);
    ReplaceReference(NumRefs() - 1, target);
  }
  // Nodes that the load attached are the scene's from now on.
  void releaseNode(INode *node) { std::replace(nodes_.begin(), nodes_.end(), node, static_cast<INode *>(nullptr)); }
  // Null can mean a negative number, one past the table or a block that was left out; a caller
  // that must tell them apart has to look at the number itself.
  ReferenceTarget *at(int32_t id) const {
    return id < 0 || static_cast<std::size_t>(id) >= objects.size() ? nullptr : objects[static_cast<std::size_t>(id)];
  }

  std::vector<ReferenceTarget *> objects;

private:
  std::vector<RefTargetHandle> held_;
  // Every node made, until the tree takes it.
  std::vector<INode *> nodes_;
};

// The host's own classes, which the class directory does not list.
ReferenceTarget *createHostObject(SClass_ID superClass, Class_ID id) {
  if (superClass == GEOMOBJECT_CLASS_ID && id == triObjectClassID)
    return CreateNewTriObject();
  // Loads the particle-flow module when the scene is the first to need it.
  if (superClass == GEOMOBJECT_CLASS_ID && id == particleSystemClassID)
    return CreateParticleSystem(ParticleSystemDesc());
  if (superClass == GEN_DERIVOB_CLASS_ID && id == derivObjClassID)
    return new IDerivedObject();
  if (superClass == LIGHT_CLASS_ID) {
    if (id == omniLightClassID)
      return new GenLight(OMNI_LGT);
    if (id == spotLightClassID)
      return new GenLight(SPOT_LGT);
    if (id == directLightClassID)
      return new GenLight(DIRECT_LGT);
  }
  if (superClass == CAMERA_CLASS_ID) {
    if (id == freeCameraClassID)
      return new GenCamera(FREE_CAMERA);
    if (id == targetCameraClassID)
      return new GenCamera(TARGETED_CAMERA);
  }
  // Null sends readObjectTable on to the class directory, also for a light or camera with another
  // class id.
  return nullptr;
}

ReferenceTarget *createFromDirectory(SClass_ID superClass, Class_ID id) {
  ClassDesc2 *cd = GetCOREInterface()->GetDllDir().ClassDir().FindClass(superClass, id);
  if (cd == nullptr)
    return nullptr;
  auto *target = static_cast<ReferenceTarget *>(cd->Create(TRUE));
  // The object must really have the superclass the file asked for, because later code casts by
  // superclass, for example to Renderer or Texmap.
  if (target != nullptr && target->SuperClassID() != superClass) {
    target->DeleteThis();
    return nullptr;
  }
  return target;
}

// Makes the objects without their data. Each entry adds one element to loaded.objects, while
// chunks with another id are skipped and take no number.
void readObjectTable(ILoad &iload, LoadedObjects &loaded) {
  ChunkReader io(&iload);
  IOResult opened;
  while ((opened = iload.OpenChunk()) == IO_OK) {
    if (iload.CurChunkID() != objectEntryChunk) {
      iload.CloseChunk();
      continue;
    }
    uint32_t superClass = 0, a = 0, b = 0;
    io.field(superClass);
    io.field(a);
    io.field(b);
    if (!io.ok())
      throw SceneFileError("an entry of the object table is cut short");
    const Class_ID id(a, b);
    // The number this entry is about to get. An owner must be below it and therefore already made:
    // entry 5 may name owners 0 to 4.
    const int32_t self = static_cast<int32_t>(loaded.objects.size());
    if (superClass == BASENODE_CLASS_ID && id == nodeClassID) {
      loaded.addNode(new INode());
    } else if (superClass == PARAMETER_BLOCK2_CLASS_ID) {
      int32_t owner = -1, blockId = 0;
      io.field(owner);
      io.field(blockId);
      if (!io.ok() || owner < 0 || owner >= self)
        throw SceneFileError("a parameter block names no owner before it");
      // An owner that was itself left out is null here; it yields no class description, so the
      // block is left out as well.
      ReferenceTarget *ownerObject = loaded.at(owner);
      ClassDesc2 *cd = ownerObject == nullptr ? nullptr
                                              : GetCOREInterface()->GetDllDir().ClassDir().FindClass(
                                                    ownerObject->SuperClassID(), ownerObject->ClassID());
      ParamBlockDesc2 *desc = cd != nullptr ? cd->GetParamBlockDescByID(static_cast<short>(blockId)) : nullptr;
      // A block the owner's class no longer describes is left out; its owner keeps its own.
      loaded.add(desc != nullptr ? CreateParameterBlock2(desc, ownerObject) : nullptr);
    } else {
      ReferenceTarget *target = createHostObject(superClass, id);
      // The host's own classes come first; the directory is asked only for what they do not cover.
      if (target == nullptr)
        target = createFromDirectory(superClass, id);
      if (target == nullptr)
        throw SceneFileError("the file uses a class that is not loaded (" + classText(superClass, id) + ")");
      loaded.add(target);
    }
    iload.CloseChunk();
  }
  // The loop ends at the last chunk as well as at a broken one, and only the second is an error.
  if (opened == IO_ERROR)
    throw SceneFileError("the object table is cut short");
}

INode *nodeAt(const LoadedObjects &loaded, int32_t id) {
  ReferenceTarget *target = loaded.at(id);
  // The superclass test is what makes the cast valid; an object of another kind gives null, just
  // as a missing one does.
  return target != nullptr && target->SuperClassID() == BASENODE_CLASS_ID ? static_cast<INode *>(target) : nullptr;
}

// The tree as (node, parent, target) triples in tree order, the root first.
struct TreeEntry {
  // Object numbers of the file; a negative target means the node has none.
  int32_t node, parent, target;
};

// Checks the whole tree while no node is attached yet, so that loadSceneData can attach the
// entries without further tests.
std::vector<TreeEntry> readNodeTree(ILoad &iload, const LoadedObjects &loaded, int32_t root) {
  ChunkReader io(&iload);
  std::vector<TreeEntry> entries;
  std::unordered_map<int32_t, int32_t> parents;
  while (iload.bytesLeftInChunk() > 0) {
    TreeEntry entry{};
    io.field(entry.node);
    io.field(entry.parent);
    io.field(entry.target);
    if (!io.ok())
      throw SceneFileError("the node tree is cut short");
    const bool isRoot = entry.node == root;
    // The root's parent is not looked at and is recorded as -1; any other node must name a node as
    // its parent.
    if (nodeAt(loaded, entry.node) == nullptr || (!isRoot && nodeAt(loaded, entry.parent) == nullptr) ||
        (entry.target >= 0 && nodeAt(loaded, entry.target) == nullptr))
      throw SceneFileError("the node tree names an object that is not a node");
    // emplace does not overwrite, so a second entry for the same node fails here and no node gets
    // two parents.
    if (!parents.emplace(entry.node, isRoot ? -1 : entry.parent).second)
      throw SceneFileError("the node tree lists a node twice");
    entries.push_back(entry);
  }
  // Every chain of parents must reach the root, within the depth the host supports.
  for (const TreeEntry &entry : entries) {
    // Walks up from each node. A parent that is not listed ends the search in parents, and a cycle
    // is caught by the depth: nodes 3 and 4 naming each other go round until the count reaches
    // 1001. A direct child of the root has depth 1.
    int32_t at = entry.node;
    int depth = 0;
    while (at != root) {
      auto it = parents.find(at);
      if (it == parents.end() || ++depth > maxTreeDepth)
        throw SceneFileError("the node tree is not a tree below the scene root");
      at = it->second;
    }
  }
  return entries;
}

void readObjectData(ILoad &iload, LoadedObjects &loaded) {
  ChunkReader io(&iload);
  std::size_t index = 0;
  IOResult opened;
  while ((opened = iload.OpenChunk()) == IO_OK) {
    if (iload.CurChunkID() != objectChunk) {
      iload.CloseChunk();
      continue;
    }
    if (index >= loaded.objects.size())
      throw SceneFileError("the file holds data for more objects than its table lists");
    // Chunks pair with table entries by position. A block that was left out is null here but still
    // uses up its chunk, which is passed over.
    ReferenceTarget *object = loaded.objects[index++];
    IOResult inner;
    while ((inner = iload.OpenChunk()) == IO_OK) {
      const USHORT id = iload.CurChunkID();
      if (object != nullptr && id == ownDataChunk && object->Load(&iload) != IO_OK)
        throw SceneFileError("the data of the " + className(object) + " is damaged");
      if (object != nullptr && id == referencesChunk) {
        uint32_t count = 0;
        io.field(count);
        // A reference takes 8 bytes, its number and its superclass, so 20 bytes left allow a count
        // of at most 2. Testing this first keeps a damaged count from driving the loop.
        if (!io.ok() || count > iload.bytesLeftInChunk() / 8)
          throw SceneFileError("the references of the " + className(object) + " are cut short");
        for (uint32_t i = 0; i < count; ++i) {
          int32_t targetId = -1;
          uint32_t superClass = 0;
          io.field(targetId);
          io.field(superClass);
          // Only -1 may stand for no object. Other numbers outside the table are refused here,
          // since at() would quietly turn them into null.
          if (targetId < -1 || (targetId >= 0 && static_cast<std::size_t>(targetId) >= loaded.objects.size()))
            throw SceneFileError("a reference of the " + className(object) + " names no object of the file");
          ReferenceTarget *target = loaded.at(targetId);
          if (target != nullptr && target->SuperClassID() != superClass)
            throw SceneFileError("a reference of the " + className(object) + " names an object of another kind");
          // A block the file holds but this version does not describe leaves the owner's own.
          const bool leftOut = targetId >= 0 && target == nullptr;
          // An object that now has fewer references than when it was saved ignores the surplus
          // ones.
          if (leftOut || static_cast<int>(i) >= object->NumRefs())
            continue;
          // An object's own parameter block is only ever replaced by a block of the same id.
          ReferenceTarget *current = object->GetReference(static_cast<int>(i));
          if (auto *block = dynamic_cast<IParamBlock2 *>(current)) {
            // A stored null does not take away a parameter block that the object made for itself.
            if (target == nullptr)
              continue;
            auto *loadedBlock = dynamic_cast<IParamBlock2 *>(target);
            if (loadedBlock == nullptr || loadedBlock->ID() != block->ID())
              throw SceneFileError("a parameter block of the " + className(object) + " is not the one it holds");
          }
          // The superclass already matches; this lets the object itself turn down a target it
          // cannot use in this slot.
          if (target != nullptr && !object->AcceptsReference(static_cast<int>(i), target))
            throw SceneFileError("a reference of the " + className(object) + " names an object of another kind");
          // With both null there is nothing to do; a null target with a current one goes on and
          // clears what the object was created with.
          if (target == nullptr && current == nullptr)
            continue;
          if (object->ReplaceReference(static_cast<int>(i), target) != REF_SUCCEED)
            throw SceneFileError("the references of the " + className(object) + " form a cycle");
        }
      }
      iload.CloseChunk();
    }
    if (inner == IO_ERROR)
      throw SceneFileError("the data of an object is cut short");
    iload.CloseChunk();
  }
  if (opened == IO_ERROR)
    throw SceneFileError("the objects' data is cut short");
}

std::vector<uint8_t> readWholeFile(const std::string &path) {
  std::ifstream file(kwin32::mapPath(path.c_str()), std::ios::binary);
  if (!file)
    throw SceneFileError("the file cannot be opened");
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  // tellg answers -1 on failure, which the first test catches; both tests come before memory of
  // that size is requested.
  if (size < 0 || static_cast<unsigned long long>(size) > maxFileSize)
    throw SceneFileError("the file is larger than a scene file can be");
  file.seekg(0);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  if (size > 0 && !file.read(reinterpret_cast<char *>(bytes.data()), size))
    throw SceneFileError("the file cannot be read");
  return bytes;
}

// The top byte is widened to unsigned before the shift, as 0x80 or more moved up 24 bits does not
// fit an int. Bytes 1, 0, 0, 0 give 1.
uint32_t readLE32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Opens the top-level chunk id, which must come next.
void openTopChunk(ILoad &iload, USHORT id, const char *what) {
  // The inner loops skip chunks they do not know, but the top level does not, so the order in
  // which saveSceneFile writes these chunks is fixed.
  if (iload.OpenChunk() != IO_OK || iload.CurChunkID() != id)
    throw SceneFileError(std::string("the ") + what + " is missing or cut short");
}

} // namespace

// Compares only the magic, so true does not promise that the file loads; a missing file or one
// shorter than eight bytes gives false.
bool isSceneFile(const std::string &path) {
  std::ifstream file(kwin32::mapPath(path.c_str()), std::ios::binary);
  char head[sizeof magic] = {};
  return file.read(head, sizeof head) && std::memcmp(head, magic, sizeof magic) == 0;
}

void saveSceneFile(HostScene &scene, const std::string &path) {
  Interface *core = GetCOREInterface();
  Numbering numbering;
  // The tree goes first, which gives the root number 0. The calls after it add only what the tree
  // does not already reach, and ignore null.
  numbering.addTree(scene.GetRootNode());
  numbering.add(core->GetCurrentRenderer());
  numbering.add(core->GetEnvironmentMap());
  numbering.add(core->getRenderViewNode());

  ISave isave;
  for (ReferenceTarget *object : numbering.objects())
    isave.setRefID(object, numbering.id(object));
  ChunkWriter io(&isave);

  SceneSettings settings;
  settings.root = numbering.id(scene.GetRootNode());
  settings.renderer = numbering.id(core->GetCurrentRenderer());
  settings.environmentMap = numbering.id(core->GetEnvironmentMap());
  settings.viewNode = numbering.id(core->getRenderViewNode());
  settings.useEnvironmentMap = core->GetUseEnvironmentMap() != FALSE;
  settings.width = core->GetRendWidth();
  settings.height = core->GetRendHeight();
  settings.pixelAspect = core->GetRendPixelAspect();
  settings.animStart = core->GetAnimRange().Start();
  settings.animEnd = core->GetAnimRange().End();
  settings.time = core->GetTime();
  // Background and ambient light are stored as their values at time 0; the validity that comes
  // back is not used.
  Interval valid = FOREVER;
  settings.background = core->GetBackGround(0, valid);
  settings.ambient = core->GetAmbient(0, valid);
  settings.outputBits = core->getRendOutputBits();
  // Only a linear exposure control is stored. With another tone operator hasExposure stays false,
  // and loading the file leaves the scene without one.
  if (auto *exposure = dynamic_cast<LinearExposureControl *>(core->GetToneOperator())) {
    settings.hasExposure = true;
    settings.exposure = exposure->scale();
  }
  settings.metersPerUnit = static_cast<float>(core->metersPerUnit());
  isave.BeginChunk(settingsChunk);
  transfer(io, settings);
  transferAdded(io, settings);
  isave.EndChunk();

  writeObjectTable(isave, numbering);

  isave.BeginChunk(nodeTreeChunk);
  for (INode *node : numbering.nodes()) {
    int32_t id = numbering.id(node), parent = numbering.id(node->GetParentNode()),
            target = numbering.id(node->GetTarget());
    io.field(id);
    io.field(parent);
    io.field(target);
  }
  isave.EndChunk();

  writeObjectData(isave, numbering);
  // The chunk writes above are not tested one by one; this test covers them before the target file
  // is touched.
  if (!io.ok() || !isave.ok())
    throw SceneFileError("the scene could not be written whole");

  const std::vector<uint8_t> &body = isave.bytes();
  uint8_t prefix[prefixSize];
  std::memcpy(prefix, magic, sizeof magic);
  const uint32_t words[2] = {formatVersion, checksum(body.data(), body.size())};
  // Puts the low byte first, matching readLE32: version 1 becomes 1, 0, 0, 0 in bytes 8 to 11, and
  // the checksum fills bytes 12 to 15.
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < 4; ++i)
      prefix[8 + 4 * w + i] = static_cast<uint8_t>(words[w] >> (8 * i));
  // Zero means the file was written; any other answer is an error number that strerror can put
  // into words.
  if (const int reason = replaceFile(kwin32::mapPath(path.c_str()), {prefix, body}))
    throw SceneFileError(std::string("the file cannot be written: ") + std::strerror(reason));
}

void loadSceneFile(HostScene &scene, const std::string &path) { loadSceneData(scene, readWholeFile(path)); }

void loadSceneData(HostScene &scene, const std::vector<uint8_t> &bytes) {
  // The size is tested first, so the reads at offsets 8 and 12 below stay inside the data.
  if (bytes.size() < prefixSize || std::memcmp(bytes.data(), magic, sizeof magic) != 0)
    throw SceneFileError("the file is not a scene file");
  if (readLE32(bytes.data() + 8) != formatVersion)
    throw SceneFileError("the file is a scene file of another format version");
  const uint8_t *body = bytes.data() + prefixSize;
  const std::size_t bodySize = bytes.size() - prefixSize;
  // A matching checksum shows that the bytes are unchanged, not that their values make sense, so
  // the tests further down are still needed.
  if (readLE32(bytes.data() + 12) != checksum(body, bodySize))
    throw SceneFileError("the file is damaged (its checksum does not match)");

  ILoad iload(body, bodySize);
  ChunkReader io(&iload);
  auto loaded = std::make_unique<LoadedObjects>();

  SceneSettings settings;
  openTopChunk(iload, settingsChunk, "scene settings chunk");
  transfer(io, settings);
  if (iload.bytesLeftInChunk() > 0)
    transferAdded(io, settings);
  if (!io.ok())
    throw SceneFileError("the scene settings are cut short");
  iload.CloseChunk();
  // The tests on floats are written as negated ranges because a NaN fails every comparison: !(x >
  // 0) refuses it, while x <= 0 would let it pass.
  if (settings.width < 1 || settings.width > 50000 || settings.height < 1 || settings.height > 50000 ||
      !(settings.pixelAspect > 0.0f) || settings.animStart > settings.animEnd ||
      !(settings.exposure >= 0.0f && settings.exposure <= 1e6f) ||
      !(settings.metersPerUnit >= 1e-6f && settings.metersPerUnit <= 1e6f))
    throw SceneFileError("the render settings of the scene are out of range");

  openTopChunk(iload, objectTableChunk, "object table");
  readObjectTable(iload, *loaded);
  iload.CloseChunk();
  INode *root = nodeAt(*loaded, settings.root);
  if (root == nullptr)
    throw SceneFileError("the scene root is not a node of the file");
  ReferenceTarget *renderer = loaded->at(settings.renderer);
  ReferenceTarget *environmentMap = loaded->at(settings.environmentMap);
  INode *viewNode = nodeAt(*loaded, settings.viewNode);
  // The kinds are settled here because the renderer and the map are later cast without another
  // test. A view node of -1 is allowed, but a number that leads to something other than a node is
  // not.
  if ((renderer != nullptr && renderer->SuperClassID() != RENDERER_CLASS_ID) ||
      (environmentMap != nullptr && environmentMap->SuperClassID() != TEXMAP_CLASS_ID) ||
      (settings.viewNode >= 0 && viewNode == nullptr))
    throw SceneFileError("the scene settings name objects of the wrong kind");

  openTopChunk(iload, nodeTreeChunk, "node tree");
  const std::vector<TreeEntry> tree = readNodeTree(iload, *loaded, settings.root);
  iload.CloseChunk();

  // The table is complete by now, and this must come before readObjectData hands iload to the Load
  // of each object.
  iload.setObjects(loaded->objects);
  openTopChunk(iload, objectDataChunk, "objects' data");
  try {
    readObjectData(iload, *loaded);
  } catch (const SceneFileError &) {
    // What registered for the end of the load still hears of it; nothing is current yet, so
    // nothing asks the user.
    iload.runPostLoadCallbacks();
    throw;
  }
  iload.CloseChunk();

  // The load succeeded: the file's scene replaces the old one.
  Interface *core = GetCOREInterface();
  INode *sceneRoot = scene.GetRootNode();
  // The loop relies on DeleteThis taking the child off the root; that is what brings the count
  // down to 0.
  while (sceneRoot->NumberOfChildren() > 0)
    sceneRoot->GetChildNode(sceneRoot->NumberOfChildren() - 1)->DeleteThis();
  // The core interface lets go of the renderer, the map and the tone operator before dropKept,
  // which frees those that have no other dependents.
  if (core->GetCurrentRenderer() != nullptr)
    core->AssignCurRenderer(nullptr);
  core->SetEnvironmentMap(nullptr);
  core->SetToneOperator(nullptr);
  scene.dropKept();
  for (const TreeEntry &entry : tree) {
    // The scene keeps its own root node. The file's root is not attached; its children go below
    // sceneRoot instead.
    if (entry.node == settings.root)
      continue;
    INode *node = nodeAt(*loaded, entry.node);
    INode *parent = entry.parent == settings.root ? sceneRoot : nodeAt(*loaded, entry.parent);
    parent->AttachChild(node);
    // The target may stand later in the tree than this node, but it exists already, since the
    // object table made all nodes.
    node->SetTarget(nodeAt(*loaded, entry.target));
    // The tree owns the node from here on; without this call the destructor of LoadedObjects would
    // delete it as well.
    loaded->releaseNode(node);
  }
  // The scene must hold the renderer and the map before loaded goes, or they could lose their last
  // dependent with it.
  scene.keep(renderer);
  scene.keep(environmentMap);
  core->AssignCurRenderer(static_cast<Renderer *>(renderer));
  core->SetEnvironmentMap(static_cast<Texmap *>(environmentMap));
  core->SetUseEnvironmentMap(settings.useEnvironmentMap);
  // The file's root does not become part of the scene and is freed with the load, so a view
  // through it turns into no view node.
  core->setRenderViewNode(viewNode == root ? nullptr : viewNode);
  core->SetRendWidth(settings.width);
  core->SetRendHeight(settings.height);
  core->SetRendPixelAspect(settings.pixelAspect);
  core->SetAnimRange(Interval(settings.animStart, settings.animEnd));
  core->SetTime(settings.time);
  core->SetBackGround(0, settings.background);
  core->SetAmbient(0, settings.ambient);
  core->setRendOutputBits(settings.outputBits);
  if (settings.hasExposure) {
    auto *exposure = new LinearExposureControl(settings.exposure);
    scene.keep(exposure);
    core->SetToneOperator(exposure);
  }
  core->setMetersPerUnit(settings.metersPerUnit);
  // Runs once the new scene and its settings are in place, but while loaded still holds every
  // object of the file.
  iload.runPostLoadCallbacks();
  // Objects that nothing took (the file's own root among them) go with the load.
  loaded.reset();
}
