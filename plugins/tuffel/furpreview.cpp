/*
 * Builds and caches the sample strands that stand for the fur in a viewport. updatePreview decides
 * whether a rebuild is due, evaluates the source node, places its mesh in the world and loads the
 * generator from the parameter blocks. buildPreview then grows at most one strand on each of a set
 * of evenly spread faces, and recomputeBox measures the result, so it has to run after it.
 */
#include "furpreview.h"

#include "furparamids.h"
#include "kelofur.h"
#include "previewstrandgenerator.h"
#include "strandgeometry.h"

#include "driver/hostvalues.h"
#include "geometry/staticmeshinfo.h"
#include "geometry/statictransformedmesh.h"
#include "host/box3.h"
#include "host/inode.h"
#include "host/paramblock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using KUtils::Vector;

namespace fur {

// An unchanged knot count keeps the buffer and its contents; any other count discards them. With 0
// knots, points stays null.
void PreviewStrand::resizeStrand(int knots) {
  if (knots == numKnots) return;
  points.reset();
  numKnots = knots;
  if (knots > 0) points = std::make_unique<Vector[]>(static_cast<size_t>(knots));
}

void FurPreview::clearPreview() {
  strands_.reset();
  count_ = 0;
}

void FurPreview::updatePreview(KeloFur &fur, TimeValue t, int force) {
  IParamBlock2 *params = fur.GetParamBlock(paramsBlockId);
  IParamBlock2 *maps = fur.GetParamBlock(mapsBlockId);
  IParamBlock2 *display = fur.GetParamBlock(displayBlockId);
  if (params == nullptr || maps == nullptr || display == nullptr) return;
  if (!display->GetInt(viewport_preview, 0)) {
    clearPreview();
    return;
  }
  // Without force, a second call for the same time does nothing, so a parameter edited at an
  // unchanged time shows only after a forced update.
  if (!force && (t == buildTime_ || !display->GetInt(viewport_autoUpdate, t))) return;
  clearPreview();
  auto *source = static_cast<INode *>(params->GetReferenceTarget(sourceNode, t));
  if (source == nullptr) return;
  Object *object = source->EvalWorldState(t, TRUE).obj;
  StaticMeshInfo mesh;
  mesh.update(source, object, t, nullptr, 0);
  // When world-space modifiers have already moved the points into world space, the host returns
  // identity here, so they aren't transformed twice.
  const KUtils::Transform placement = toTransform(source->GetObjTMAfterWSM(t));
  StaticTransformedMesh placed;
  placed.init(placement, mesh, placement, nullptr, placement);
  PreviewStrandGenerator generator(placed);
  generator.read(*params, *maps, t);
  buildPreview(placed, generator, display->GetInt(viewport_maxHairs, t));
  recomputeBox();
  buildTime_ = t;
}

void FurPreview::buildPreview(const StaticTransformedMesh &mesh, const StrandGenerator &generator, int maxHairs) {
  clearPreview();
  const Mesh *hostMesh = mesh.meshInfo->mesh;
  if (hostMesh == nullptr) return;
  // Held in 64 bits because the products below can pass the int range: 50,000 hairs on 50,000
  // faces already give 2.5 billion.
  const int64_t faces = hostMesh->getNumFaces();
  const int64_t n = std::clamp<int64_t>(maxHairs, 0, faces);
  if (n == 0) return;
  strands_ = std::make_unique<PreviewStrand[]>(static_cast<size_t>(n));
  for (int64_t f = 0; f < faces && count_ < n; f++) {
    // Takes a face only where the scaled index steps to the next whole number, which happens
    // exactly n times. With 10 faces and n = 4, faces 2, 4, 7 and 9 are taken.
    if (n * f / faces == n * (f + 1) / faces) continue;
    PreviewStrand &strand = strands_[static_cast<size_t>(count_)];
    strand.resizeStrand(generator.getNumKnots());
    Vector corners[3], normals[3];
    StrandGeometry::placeFace(mesh, static_cast<int>(f), corners, normals);
    // When generation fails, count_ stays put and the next chosen face reuses the slot, so there
    // may be fewer than n strands.
    if (generator.generateStrand(static_cast<int>(f), 0, corners, normals, strand.points.get(), nullptr, nullptr))
      count_++;
  }
}

void FurPreview::recomputeBox() {
  // Starting inside out lets the first point set both corners. Without strands the box stays that
  // way, with its minimum above its maximum.
  boxMin_ = Vector(1e20f, 1e20f, 1e20f);
  boxMax_ = Vector(-1e20f, -1e20f, -1e20f);
  for (int i = 0; i < count_; i++) {
    const PreviewStrand &s = strands_[static_cast<size_t>(i)];
    for (int k = 0; k < s.numKnots; k++) {
      for (int axis = 0; axis < 3; axis++) {
        boxMin_[axis] = std::min(boxMin_[axis], s.points[static_cast<size_t>(k)][axis]);
        boxMax_[axis] = std::max(boxMax_[axis], s.points[static_cast<size_t>(k)][axis]);
      }
    }
  }
}

void FurPreview::getPreviewBox(Box3 &box) const { box = Box3(toPoint3(boxMin_), toPoint3(boxMax_)); }

}  // namespace fur
