/*
 * Binds a strand geometry to a placed source mesh and decides which faces carry fur and how many
 * strand slots each gets. bindSource builds the map sampler first, then the generator that reads
 * through it, and sizes the knot records. At compile, placementSlots bounds the face array, and
 * isPlaced and isEligible then choose the faces that fill it.
 */
#include "strandgeometry.h"

#include "geometry/staticmeshinfo.h"
#include "geometry/statictransformedmesh.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>

using KUtils::Vector;

void *StrandGeometry::allocStrandRecord(int) { return records_.alloc(); }

void StrandGeometry::freeStrandRecord(void *record, int) { records_.free(record); }

void StrandGeometry::bindSource(const StaticTransformedMesh &placement, int bytesPerKnot, int firstFaceId) {
  // The generator holds a reference to the sampler in maps_, so it goes before emplace destroys
  // the old sampler.
  generator_.reset();
  maps_.emplace(parameters, placement);
  generator_.emplace(parameters, *maps_);
  generator_->setFirstFaceId(firstFaceId);
  firstFaceId_ = firstFaceId;
  // A negative knot count is raised to 0 first, as the cast to size_t would turn it into a huge
  // record size.
  records_.reset(static_cast<size_t>(std::max(parameters.numKnots, 0)) * static_cast<size_t>(bytesPerKnot));
}

int StrandGeometry::isEligible(int face) const {
  if (!parameters.referenceFaceAreas || face >= parameters.referenceFaceCount) return 1;
  return parameters.referenceFaceAreas[face] > 0.0f;
}

int StrandGeometry::strandCountOf(int face, int meshFaces, const Vector corners[3]) const {
  if (parameters.distribution == 0) return parameters.perFace;
  const float area = parameters.referenceFaceAreas && parameters.referenceFaceCount == meshFaces
                         ? parameters.referenceFaceAreas[face]
                         : ((corners[1] - corners[0]) ^ (corners[2] - corners[0])).length() * 0.5f;
  // For example, area 12 at 0.2 per unit of area gives 2.4, so 3 slots; area 0 still gives 1.
  const float x = area * parameters.perArea;
  // A count that no int holds (or not a number) is cut, so that it cannot wrap.
  if (!(x >= 0.0f)) return 1;
  // As a float this limit is 2147483520, and the next float below it is 2147483392, so the + 1
  // below still fits an int.
  if (!(x < static_cast<float>(INT_MAX - 128))) return INT_MAX - 128;
  return static_cast<int>(std::floor(x)) + 1;
}

void StrandGeometry::placeFace(const StaticTransformedMesh &placement, int face, Vector corners[3], Vector normals[3]) {
  const StaticMeshInfo &mesh = *placement.meshInfo;
  for (int c = 0; c < 3; c++) {
    corners[c] = placement.placement.transformPoint(mesh.getVertex(mesh.getFaceVertIndex(face, c)));
    normals[c] = mesh.getVertexNormal(face, c) * placement.normalMatrix;
  }
}

int StrandGeometry::meshFaceCount(const StaticMeshInfo &mesh) { return mesh.mesh ? mesh.mesh->getNumFaces() : 0; }

// Counts before isEligible is asked, so the result is an upper bound: compileFaces may fill fewer
// entries of the array it sizes with this.
int StrandGeometry::placementSlots(const StaticMeshInfo &mesh) const {
  const int meshFaces = meshFaceCount(mesh);
  switch (parameters.placement) {
  case 0:
    return meshFaces;
  case 1:
  case 2: {
    int count = 0;
    for (int f = 0; f < meshFaces; f++) count += isPlaced(mesh, f);
    return count;
  }
  default:
    return 0;
  }
}

bool StrandGeometry::isPlaced(const StaticMeshInfo &mesh, int face) const {
  switch (parameters.placement) {
  case 0:
    return true;
  case 1:
    // The size is tested before the bit is read, so faces past the end of the selection set count
    // as unselected.
    return face < mesh.mesh->faceSel.GetSize() && mesh.mesh->faceSel[face];
  case 2:
    return mesh.getFaceMtlID(face) == parameters.materialIndex;
  default:
    return false;
  }
}
