// What static and moving strand geometries share: the ray server's generator with the two added
// operations through which strand primitives keep their knot records, the strand parameters, and
// the map sampler and strand generator over the source mesh's placement. The geometry keeps no
// strand of its own; its primitives regenerate strands through strandGenerator() when they need
// them.
#pragma once

#include "strandgenerator.h"
#include "strandmapsampler.h"
#include "strandparams.h"
#include "strandrecordstore.h"

#include "sobrane/geometrygenerator.h"
#include "sobrane/vector.h"

#include <cstddef>
#include <memory>
#include <optional>

class StaticMeshInfo;
class StaticTransformedMesh;

class StrandGeometry : public KUtils::GeometryGenerator {
public:
  StrandGeometry(const StrandGeometry &) = delete;
  StrandGeometry &operator=(const StrandGeometry &) = delete;
  virtual ~StrandGeometry() = default;

  // Filled by the fur instance before the geometry is bound to its source.
  StrandParams parameters;

  int isGenerator() override { return 1; }

  // One knot record of the record store, or null while the store has no record size. Ignores
  // threadIndex.
  void *allocStrandRecord(int threadIndex);
  // Gives record back to the store; null is ignored.
  void freeStrandRecord(void *record, int threadIndex);

  // Valid once the geometry is bound to its source.
  const StrandGenerator &strandGenerator() const { return *generator_; }
  const StrandMapSampler &mapSampler() const { return *maps_; }

  // The first of the ids of the face primitives, one per source face; -1 until the first compile.
  int firstFaceId() const { return firstFaceId_; }

  // The world corners and (unnormalised) corner normals of face under placement; the viewport
  // preview places its faces the same way.
  static void placeFace(const StaticTransformedMesh &placement, int face, KUtils::Vector corners[3],
                        KUtils::Vector normals[3]);

protected:
  StrandGeometry() = default;
  // Samples the maps on placement's source mesh, grows strands from parameters with face ids
  // counted from firstFaceId, and empties the record store for records of bytesPerKnot per knot.
  void bindSource(const StaticTransformedMesh &placement, int bytesPerKnot, int firstFaceId);

  // 0 for a face whose reference area (when the render object gave the areas) is not above 0;
  // such faces grow no fur. Faces past the reference table are eligible.
  int isEligible(int face) const;
  // The strand slots of face, whose world corners are corners in a mesh of meshFaces faces:
  // perFace, or one more than the face's area (its reference area when the table matches the
  // mesh) times perArea, rounded down.
  int strandCountOf(int face, int meshFaces, const KUtils::Vector corners[3]) const;

  // The compile of either geometry: one Face per source face that the placement parameter picks
  // and that is eligible, set up by setUp(face primitive, face index) and added to collector with
  // the id firstFaceId + face index; ids are reserved for every source face at the first compile.
  // The bytes of the face array.
  template <class Face, class SetUp>
  int compileFaces(KUtils::GeometryCollector *collector, int threadIndex, const StaticMeshInfo &mesh,
                   std::unique_ptr<Face[]> &faces, SetUp setUp);
  // Takes the face primitives out of the tree, frees them and every knot record; the bytes of
  // the face array.
  template <class Face>
  int releaseFaces(KUtils::GeometryCollector *collector, int threadIndex, std::unique_ptr<Face[]> &faces);

  StrandRecordStore records_;

private:
  static int meshFaceCount(const StaticMeshInfo &mesh);
  // Face slots the placement parameter asks for: all faces, the selected ones, or those of the
  // material index; 0 for any other placement.
  int placementSlots(const StaticMeshInfo &mesh) const;
  bool isPlaced(const StaticMeshInfo &mesh, int face) const;

  std::optional<StrandMapSampler> maps_;
  std::optional<StrandGenerator> generator_;
  int firstFaceId_ = -1;
  int numFaces_ = 0;  // face primitives made by the last compile
  int faceArraySize_ = 0;
};

template <class Face, class SetUp>
int StrandGeometry::compileFaces(KUtils::GeometryCollector *collector, int threadIndex, const StaticMeshInfo &mesh,
                                 std::unique_ptr<Face[]> &faces, SetUp setUp) {
  const int meshFaces = meshFaceCount(mesh);
  if (firstFaceId_ == -1) {
    firstFaceId_ = collector->reserveIds(meshFaces);
    generator_->setFirstFaceId(firstFaceId_);
  }
  numFaces_ = 0;
  faceArraySize_ = placementSlots(mesh);
  if (faceArraySize_ == 0) return 0;
  faces = std::make_unique<Face[]>(static_cast<size_t>(faceArraySize_));
  for (int f = 0; f < meshFaces && numFaces_ < faceArraySize_; f++) {
    if (!isPlaced(mesh, f) || !isEligible(f)) continue;
    Face &face = faces[static_cast<size_t>(numFaces_++)];
    setUp(face, f);
    collector->add(threadIndex, &face, this, firstFaceId_ + f);
  }
  return faceArraySize_ * static_cast<int>(sizeof(Face));
}

template <class Face>
int StrandGeometry::releaseFaces(KUtils::GeometryCollector *collector, int threadIndex,
                                 std::unique_ptr<Face[]> &faces) {
  for (int i = 0; i < numFaces_; i++) collector->releasePrimitive(threadIndex, &faces[static_cast<size_t>(i)]);
  faces.reset();
  numFaces_ = 0;
  records_.clear();
  return faceArraySize_ * static_cast<int>(sizeof(Face));
}
