#include "geometry/displaced3dmesh.h"

#include "displacement/kelodisplacementmod.h"
#include "geometry/corerecords.h"
#include "geometry/krenderinstance.h"
#include "geometry/staticmeshinfo.h"

namespace {

// Fills settings for the mesh placed by placement, at the instance's frame time.
void readSettings(DisplacementSettings& settings, const StaticTransformedMesh& placement, KRenderInstance* instance,
                  KUtils::KeloCore* core) {
  static const KUtils::KeloSequenceParams noSequence;
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  const KUtils::KeloSequenceParams& params = sequence ? sequence->params : noSequence;
  fillDisplacementSettings(settings, settings.modifier, *placement.meshInfo, placement.placement, instance->frameTime,
                           params, coreProgress(core), instance->name);
  if (settings.keepContinuity) placement.meshInfo->buildConnectivityInfo(sequence ? sequence->threadManager : nullptr);
}

Texmap* modifierMap(const DisplacementSettings& settings) {
  return settings.modifier ? settings.modifier->getTexmap() : nullptr;
}

}  // namespace

void Fixed3dDisplacedMesh::init(const KUtils::Transform& where, StaticMeshInfo& mesh, KUtils::SurfaceShader* shader,
                                KRenderInstance* owner, KUtils::KeloCore* keloCore, const KUtils::Transform& second,
                                const KUtils::Transform& third) {
  FixedRenderMesh::init(where, mesh, shader, owner, keloCore, second, third);
  readSettings(settings, placement, owner, keloCore);
}

void Fixed3dDisplacedMesh::compileGeometry(KUtils::KeloCore* keloCore) {
  core = keloCore;
  if (instance == nullptr || instance->visibility == 0.0f) return;
  normalBox = placement.getNormalBBox(settings.minDisplacement, settings.maxDisplacement);
  function.setup(settings, modifierMap(settings), coreProgress(core), core, &placement, &placement, 0.0f, 1.0f,
                 surfaceShader, instance, &shadeData, this);
}

void Moving3dDisplacedMesh::compileGeometry(KUtils::KeloCore* core) {
  if (instance == nullptr || placement.meshInfo == nullptr) return;
  readSettings(settings, placement, instance, core);
  if (!addsStep()) return;
  movingBox = placement.getDiffNormalBBox(endPlace(), sampleTime, nextSample->sampleTime, settings.minDisplacement,
                                          settings.maxDisplacement);
  checkTopology(core);
  const StaticTransformedMesh* end = topologyChanged ? &placement : &nextSample->placement;
  function.setup(settings, modifierMap(settings), coreProgress(core), core, &placement, end, sampleTime,
                 nextSample->sampleTime, surfaceShader, instance, &shadeData, this);
}
