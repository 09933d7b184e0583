/*
 * Picks the class of render mesh for an instance and creates it. Both factories go through
 * announceKind, which asks chooseRenderMeshKind, looks up the displacement modifier for the
 * displaced kinds and logs the result; the factory then only maps the kind to its fixed or moving
 * class. Because the choice is shared, an instance gets the same kind in both families as long as
 * its node, material requirements and settings stay the same.
 */
#include "geometry/rendermeshfactory.h"

#include "driver/sequencedata.h"
#include "displacement/kelodisplacementmod.h"
#include "geometry/corerecords.h"
#include "geometry/displaced2dmesh.h"
#include "geometry/displaced3dmesh.h"
#include "geometry/fixedrendermesh.h"
#include "geometry/krenderinstance.h"
#include "geometry/movingrendermesh.h"
#include "host/derivedobject.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/modifier.h"
#include "host/paramblock.h"
#include "sobrane/progresscallback.h"

namespace {

const Class_ID displacementModClassId(0x765f3fe6, 0x15716c20);
constexpr ParamID displacementTypeParam = 11;

// The log line that names a new render mesh, by kind (in RenderMeshKind order) and family.
enum RenderMeshFamily { fixedFamily, movingFamily };
// announceKind indexes this with the enum values, so reordering RenderMeshKind needs the same
// change here: dynamic is 2 and movingFamily is 1, which reads the moving dynamic line.
constexpr const char* creatingLines[4][2] = {
    {"Creating render mesh for \"%s\": fixed 2d-displaced mesh\n",
     "Creating render mesh for \"%s\": moving 2d-displaced mesh\n"},
    {"Creating render mesh for \"%s\": fixed 3d-displaced mesh\n",
     "Creating render mesh for \"%s\": moving 3d-displaced mesh\n"},
    {"Creating render mesh for \"%s\": fixed dynamic mesh\n", "Creating render mesh for \"%s\": moving dynamic mesh\n"},
    {"Creating render mesh for \"%s\": fixed mesh\n", "Creating render mesh for \"%s\": moving mesh\n"},
};

// The first enabled displacement modifier down the node's stack; null without one.
Modifier* findDisplacementMod(INode* node) {
  Object* object = node ? node->GetObjectRef() : nullptr;
  // Derived objects can be nested, so the walk follows each object reference until it meets an
  // object of another kind. A disabled displacement modifier is passed over and the search goes on
  // below it.
  while (object && object->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
    IDerivedObject* derived = static_cast<IDerivedObject*>(object);
    for (int i = 0; i < derived->NumModifiers(); i++) {
      Modifier* mod = derived->GetModifier(i);
      if (mod && mod->IsEnabled() && mod->ClassID() == displacementModClassId) return mod;
    }
    object = derived->GetObjRef();
  }
  return nullptr;
}

// The kind that the factory of family makes for instance, logged, with the displacement modifier
// of a displaced kind (null when the material asks for displacement); a 3D-displaced kind makes
// 3D mapping or subdivision as its "type" says.
RenderMeshKind announceKind(KRenderInstance* instance, KUtils::KeloCore* core, RenderMeshFamily family,
                            KeloDisplacementMod*& modifier) {
  KUtils::ProgressCallback* log = coreProgress(core);
  RenderMeshKind kind = chooseRenderMeshKind(instance, core);
  const bool displaced = kind == RenderMeshKind::displaced3d || kind == RenderMeshKind::displaced2d;
  Modifier* mod = displaced ? findDisplacementMod(instance->node) : nullptr;
  // The class id test in findDisplacementMod is what makes this downcast valid.
  modifier = static_cast<KeloDisplacementMod*>(mod);
  if (log) log->logMessage(0, 30000, creatingLines[static_cast<int>(kind)][family], instance->name);
  return kind;
}

}  // namespace

RenderMeshKind chooseRenderMeshKind(KRenderInstance* instance, KUtils::KeloCore* core) {
  // The cast relies on the core's sequence record being the driver's SequenceData. A null record
  // stays null and gives the plain kind.
  const KUtils::SequenceData* sequence = static_cast<const KUtils::SequenceData*>(coreSequence(core));
  if (!sequence) return RenderMeshKind::plain;
  const KUtils::KeloSequenceParams& params = sequence->params;
  if (Modifier* mod = findDisplacementMod(instance->node); mod && params.options_displacement) {
    IParamBlock2* block = mod->GetParamBlock(0);
    // A modifier without a parameter block counts as type 0 and so gives 2D.
    const int type = block ? block->GetInt(displacementTypeParam, 0) : 0;
    return type == 0 ? RenderMeshKind::displaced2d : RenderMeshKind::displaced3d;
  }
  // A modifier found while displacement is off falls through to here, but this test needs the same
  // switch, so such a node ends as dynamic or plain. When the test succeeds, the node has no
  // enabled modifier and the displaced mesh is built with a null one.
  if ((instance->mtlRequirements & MTLREQ_DISPLACEMAP) && params.options_displacement &&
      params.displacement_overrideMax)
    return RenderMeshKind::displaced3d;
  if (sequence->instancedObjects) return RenderMeshKind::dynamic;
  return RenderMeshKind::plain;
}

FixedRenderMesh* FixedMeshFactory(KRenderInstance* instance, KUtils::KeloCore* core) {
  KeloDisplacementMod* modifier = nullptr;
  switch (announceKind(instance, core, fixedFamily, modifier)) {
    // The 2D kind comes only from a modifier, so its pointer is set here; the 3D kind can pass
    // null.
    case RenderMeshKind::displaced2d: return new Fixed2dDisplacedMesh(modifier);
    case RenderMeshKind::displaced3d: return new Fixed3dDisplacedMesh(modifier);
    case RenderMeshKind::dynamic: return new FixedDynamicMesh;
    default: return new FixedMesh;
  }
}

MovingRenderMesh* MovingMeshFactory(KRenderInstance* instance, KUtils::KeloCore* core) {
  KeloDisplacementMod* modifier = nullptr;
  switch (announceKind(instance, core, movingFamily, modifier)) {
    case RenderMeshKind::displaced2d: return new Moving2dDisplacedMesh(modifier);
    case RenderMeshKind::displaced3d: return new Moving3dDisplacedMesh(modifier);
    case RenderMeshKind::dynamic: return new MovingDynamicMesh;
    default: return new MovingMesh;
  }
}
