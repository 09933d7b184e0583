#include "geometry/rendermeshfactory.h"

#include "driver/sequencedata.h"
#include "geometry/corerecords.h"
#include "geometry/fixedrendermesh.h"
#include "geometry/krenderinstance.h"
#include "host/derivedobject.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/modifier.h"
#include "host/paramblock.h"
#include "sobrane/progresscallback.h"

namespace {

const Class_ID displacementModClassId(0x765f3fe6, 0x15716c20);
constexpr ParamID displacementTypeParam = 11;

// The first enabled displacement modifier down the node's stack; null without one.
Modifier* findDisplacementMod(INode* node) {
  Object* object = node ? node->GetObjectRef() : nullptr;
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

}  // namespace

RenderMeshKind chooseRenderMeshKind(KRenderInstance* instance, KUtils::KeloCore* core) {
  const KUtils::SequenceData* sequence = static_cast<const KUtils::SequenceData*>(coreSequence(core));
  if (!sequence) return RenderMeshKind::plain;
  const KUtils::KeloSequenceParams& params = sequence->params;
  if (Modifier* mod = findDisplacementMod(instance->node); mod && params.options_displacement) {
    IParamBlock2* block = mod->GetParamBlock(0);
    const int type = block ? block->GetInt(displacementTypeParam, 0) : 0;
    return type == 0 ? RenderMeshKind::displaced2d : RenderMeshKind::displaced3d;
  }
  if ((instance->mtlRequirements & MTLREQ_DISPLACEMAP) && params.options_displacement &&
      params.displacement_overrideMax)
    return RenderMeshKind::displaced3d;
  if (sequence->instancedObjects) return RenderMeshKind::dynamic;
  return RenderMeshKind::plain;
}

FixedRenderMesh* FixedMeshFactory(KRenderInstance* instance, KUtils::KeloCore* core) {
  KUtils::ProgressCallback* log = coreProgress(core);
  RenderMeshKind kind = chooseRenderMeshKind(instance, core);
  if (kind == RenderMeshKind::displaced2d || kind == RenderMeshKind::displaced3d) {
    // Displaced render meshes come with the displacement subsystem; until then the mesh renders
    // undisplaced.
    if (log) log->warning("Displacement is not available; \"%s\" is rendered without it.\n", instance->name);
    kind = RenderMeshKind::plain;
  }
  if (kind == RenderMeshKind::dynamic) {
    if (log) log->logMessage(0, 30000, "Creating render mesh for \"%s\": fixed dynamic mesh\n", instance->name);
    return new FixedDynamicMesh;
  }
  if (log) log->logMessage(0, 30000, "Creating render mesh for \"%s\": fixed mesh\n", instance->name);
  return new FixedMesh;
}
