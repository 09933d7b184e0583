// The fur object's viewport preview: at most one strand per source face, at most
// viewport_maxHairs in all, grown by the render-time strand generation and kept in world space
// for the time it was built for. Display rebuilds it when the time changes or a change of the
// object marks it stale, unless automatic update is off; the "Manual update" button forces it.
#pragma once

#include "host/interval.h"
#include "sobrane/vector.h"

#include <memory>

class Box3;
class StaticTransformedMesh;
class StrandGenerator;

namespace fur {

class KeloFur;

// One preview strand: its knots in world space, root first.
struct PreviewStrand {
  int numKnots = 0;
  std::unique_ptr<KUtils::Vector[]> points;

  // Room for knots points; storage is given up and taken anew only when knots differs from
  // numKnots.
  void resizeStrand(int knots);
};

class FurPreview {
public:
  // Empty and stale, with an empty box.
  FurPreview() = default;
  FurPreview(const FurPreview &) = delete;
  FurPreview &operator=(const FurPreview &) = delete;

  // Brings the strands up to date for t from fur's blocks. With viewport_preview off they are
  // cleared. Without force a cache built for t stays, and so does any cache while
  // viewport_autoUpdate is off. A rebuild without a source node leaves the strands empty and the
  // build time and box as they were; else it grows the strands on the source node's mesh at t
  // and recomputes the box from them.
  void updatePreview(KeloFur &fur, TimeValue t, int force);
  // One strand of generator on each of min(F, maxHairs) faces spread evenly over the F faces of
  // mesh (face f is chosen when n f / F and n (f + 1) / F differ); a strand that the generation
  // rejects leaves its face without one. No strands when mesh has no host mesh.
  void buildPreview(const StaticTransformedMesh &mesh, const StrandGenerator &generator, int maxHairs);
  // Frees the strands; the box and the build time stay.
  void clearPreview();
  // The next update rebuilds (with automatic update on).
  void markStale() { buildTime_ = TIME_NegInfinity; }
  // The world box of the last build's strands; empty before the first build or after one without
  // strands.
  void getPreviewBox(Box3 &box) const;

  int count() const { return count_; }
  // Strand i, i below count().
  const PreviewStrand &strand(int i) const { return strands_[static_cast<size_t>(i)]; }

private:
  void recomputeBox();

  int count_ = 0;
  std::unique_ptr<PreviewStrand[]> strands_;
  TimeValue buildTime_ = TIME_NegInfinity;
  KUtils::Vector boxMin_{1e20f, 1e20f, 1e20f};
  KUtils::Vector boxMax_{-1e20f, -1e20f, -1e20f};
};

}  // namespace fur
