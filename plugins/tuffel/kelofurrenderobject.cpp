/*
 * Keeps the source node's mesh ready for the fur of a render. renderBegin evaluates the source at
 * the reference frame, measures its faces and records how long the result holds; frameBegin
 * evaluates again when that validity does not reach the frame. Without motion blur the result is
 * the one mesh in sourceMesh, with it a row of meshes that getSampleMesh hands out by time. The
 * instances made here hold a reference to this object and read these members, so it has to begin
 * its frame before them and to outlive them.
 */
#include "kelofurrenderobject.h"

#include "furparamids.h"
#include "kelofur.h"
#include "movingfurinstance.h"
#include "staticfurinstance.h"

#include "geometry/corerecords.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/object.h"
#include "host/paramblock.h"
#include "sobrane/keloframedata.h"

#include <new>

namespace fur {

namespace {

// A missing sequence record counts as motion blur off.
bool motionBlurOn(KUtils::KeloCore *core) {
  const KUtils::KeloSequenceData *sequence = coreSequence(core);
  return sequence && sequence->params.moblur_on;
}

// The area of every face of mesh, from its vertices as they stand.
std::vector<float> faceAreasOf(const StaticMeshInfo &mesh) {
  std::vector<float> areas;
  if (!mesh.mesh) return areas;
  const int faces = mesh.mesh->getNumFaces();
  areas.resize(static_cast<size_t>(faces));
  // The face normal is the unnormalised cross product of two edges, twice the area in length: a
  // right triangle with legs 3 and 4 gives a length of 12 and an area of 6.
  for (int f = 0; f < faces; f++) areas[static_cast<size_t>(f)] = 0.5f * mesh.getGNormal(f).length();
  return areas;
}

}  // namespace

IParamBlock2 *KeloFurRenderObject::paramsBlock() const { return fur_.GetParamBlock(paramsBlockId); }

IParamBlock2 *KeloFurRenderObject::mapsBlock() const { return fur_.GetParamBlock(mapsBlockId); }

INode *KeloFurRenderObject::sourceNode(int t) const {
  IParamBlock2 *params = paramsBlock();
  return params ? static_cast<INode *>(params->GetReferenceTarget(fur::sourceNode, t)) : nullptr;
}

int KeloFurRenderObject::init(const ObjectState &os, INode *objectNode, KUtils::KeloCore *core) {
  KRenderObject::init(os, objectNode, core);
  faceAreas.clear();
  return 1;
}

KRenderInstance *KeloFurRenderObject::newRenderInstance(INode *instanceNode, KUtils::KeloCore *core, int renderID) {
  KRenderInstance *instance = nullptr;
  if (motionBlurOn(core))
    instance = new (std::nothrow) MovingFurInstance(*this);
  else
    instance = new (std::nothrow) StaticFurInstance(*this);
  // A failed init is cleaned up here, so the caller gets null and has nothing to delete. A failed
  // allocation also ends as null, through the return below.
  if (instance && !instance->init(this, instanceNode, core, renderID)) {
    delete instance;
    return nullptr;
  }
  return instance;
}

void KeloFurRenderObject::deleteRenderInstance(KRenderInstance *instance) { delete instance; }

void KeloFurRenderObject::renderBegin(int time, KUtils::KeloCore *core) {
  KRenderObject::renderBegin(time, core);
  // renderEnd frees the mesh but leaves the validity, so an interval from an earlier render could
  // cover the first frame and keep the freed mesh in use. This one contains no ordinary time and
  // makes frameBegin evaluate if the evaluation below is not reached.
  validity = Interval(TIME_NegInfinity, TIME_NegInfinity);
  sourceMesh.init();
  INode *source = sourceNode(0);
  IParamBlock2 *params = paramsBlock();
  if (!source || !params) return;
  const int referenceTime = params->GetInt(referenceFrame, time);
  try {
    Object *sourceObject = source->EvalWorldState(referenceTime, TRUE).obj;
    // Without an object the validity is NEVER, so the next frame tries again.
    validity = sourceObject ? sourceObject->ObjectValidity(referenceTime) : NEVER;
    sourceMesh.update(source, sourceObject, referenceTime, core, 0);
    // A sample count of 0 makes the first frame with motion blur take new samples even where the
    // validity covers its shutter.
    freeSamples();
    // Measured once per render and not touched by frameBegin, so the table stays that of the
    // reference frame while the source deforms.
    faceAreas = faceAreasOf(sourceMesh);
  } catch (...) {
    // The fur renders on without the face areas: the per-area distribution measures the faces
    // as they stand.
  }
}

void KeloFurRenderObject::renderEnd(KUtils::KeloCore *core) {
  KRenderObject::renderEnd(core);
  sourceMesh.freeMem();
  faceAreas.clear();
  // clear alone keeps the vector's storage; this asks for it to be given back.
  faceAreas.shrink_to_fit();
  freeSamples();
}

void KeloFurRenderObject::frameBegin(int time, KUtils::KeloCore *core) {
  KRenderObject::frameBegin(time, core);
  if (!motionBlurOn(core)) {
    // With a validity of 0 to 100, a frame at 50 keeps the mesh and one at 101 evaluates the
    // source again.
    if (!validity.InInterval(time)) {
      try {
        if (INode *source = sourceNode(0)) {
          Object *sourceObject = source->EvalWorldState(time, TRUE).obj;
          validity = sourceObject ? sourceObject->ObjectValidity(time) : NEVER;
          sourceMesh.update(source, sourceObject, time, core, 0);
        }
      } catch (...) {
        // The frame goes on with the mesh taken last.
      }
    }
  } else {
    const KUtils::KeloFrameData *frame = coreFrame(core);
    const double start = frame ? frame->shutterStart : time;
    const double end = frame ? frame->shutterEnd : time;
    // An interval that holds both ends of the shutter holds the times between them too. With a
    // validity of 0 to 480, a shutter from 400 to 560 fails at its end and new samples are taken.
    if (sampleCount == 0 || !validity.InInterval(static_cast<int>(start)) ||
        !validity.InInterval(static_cast<int>(end)))
      takeSamples(core);
  }
  updateMaps(time);
}

void KeloFurRenderObject::takeSamples(KUtils::KeloCore *core) {
  int n = getNumGeometrySamples(core, 0);
  // Counts of 0, 1 and 2 all become 2, which keeps the divisor n - 1 below from being zero.
  if (n < 3) n = 2;
  freeSamples();
  // Meshes, times and count are set before the source is evaluated, so getSampleMesh has valid
  // entries to return even when there is no source or the evaluation throws.
  sampleMeshes = std::make_unique<StaticMeshInfo[]>(static_cast<size_t>(n));
  sampleTimes.assign(static_cast<size_t>(n), 0);
  sampleCount = n;
  const KUtils::KeloFrameData *frame = coreFrame(core);
  const double start = frame ? frame->shutterStart : 0.0;
  const double end = frame ? frame->shutterEnd : 0.0;
  // Both ends are included: a shutter from 0 to 160 with 3 samples gives 0, 80 and 160.
  for (int i = 0; i < n; i++)
    sampleTimes[static_cast<size_t>(i)] = static_cast<int>(start + i * (end - start) / (n - 1));
  try {
    INode *source = sourceNode(0);
    if (!source) return;
    for (int i = 0; i < n; i++) {
      const int t = sampleTimes[static_cast<size_t>(i)];
      Object *sourceObject = source->EvalWorldState(t, TRUE).obj;
      // The validity of the first sample stands for the whole row; a later shutter that reaches
      // beyond it causes a new row.
      if (i == 0) validity = sourceObject ? sourceObject->ObjectValidity(t) : NEVER;
      StaticMeshInfo &mesh = sampleMeshes[static_cast<size_t>(i)];
      mesh.init();
      // Each sample keeps a copy: the object's mesh changes with every time evaluated.
      mesh.update(source, sourceObject, t, core, 1);
    }
  } catch (...) {
    // The samples not reached keep their empty meshes.
  }
}

void KeloFurRenderObject::freeSamples() {
  sampleMeshes.reset();
  sampleTimes.clear();
  // A count of 0 is the sign for readers that there are no samples; it has to change together with
  // the two arrays.
  sampleCount = 0;
}

void KeloFurRenderObject::updateMaps(int time) {
  IParamBlock2 *maps = mapsBlock();
  if (!maps) return;
  // Each pair holds the id of a switch and the id of the map it turns on, both in the maps block.
  static constexpr ParamID switched[][2] = {
      {map_length_on, map_length},   {map_direction_on, map_direction}, {map_bend_on, map_bend},
      {map_gravity_on, map_gravity}, {map_density_on, map_density},     {map_thickness_on, map_thickness},
      {map_initialDirection_on, map_initialDirection}};
  for (const auto &[on, id] : switched) {
    if (!maps->GetInt(on, time)) continue;
    if (auto *map = static_cast<Texmap *>(maps->GetReferenceTarget(id, time))) {
      // A fresh interval for each map; the narrowed result is not kept, so the switched-on maps
      // are updated in every frameBegin.
      Interval valid = FOREVER;
      map->Update(time, valid);
    }
  }
}

// Relies on the times rising, as takeSamples makes them when the shutter runs forward. The border
// between two neighbours is their midpoint: with times 0, 80 and 160, t = 39 gives the first mesh,
// 40 the second and 120 the third.
StaticMeshInfo &KeloFurRenderObject::getSampleMesh(int t) {
  const int last = sampleCount - 1;
  if (t <= sampleTimes[0]) return sampleMeshes[0];
  if (t >= sampleTimes[static_cast<size_t>(last)] || last < 1) return sampleMeshes[static_cast<size_t>(last)];
  for (int i = 0; i < last; i++) {
    // Halved toward zero, summed wide so that times near the ends of the tick range cannot wrap.
    const long long sum =
        static_cast<long long>(sampleTimes[static_cast<size_t>(i)]) + sampleTimes[static_cast<size_t>(i) + 1];
    if (t < sum / 2) return sampleMeshes[static_cast<size_t>(i)];
  }
  // Reached when t lies in the second half of the last gap.
  return sampleMeshes[static_cast<size_t>(last)];
}

}  // namespace fur
