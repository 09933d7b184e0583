// What the static and the moving proxy voxel sets share: the node placement with its normal
// matrix, voxel boxes carried into the world, object-space rays through a loaded voxel's tree,
// and the object-space answers of a hit face from the voxel's channels.
#pragma once

#include "sobrane/box.h"
#include "sobrane/matrix.h"
#include "sobrane/raycastrecord.h"
#include "sobrane/transform.h"
#include "sobrane/vector.h"

class MeshVoxel;

namespace KUtils {
class GeometryGenerator;
}  // namespace KUtils

// The cofactor matrix of m (each entry the signed 2x2 minor of the same entry), worked out in
// double precision: object normals times it are world normals scaled by det m.
KUtils::Matrix cofactorMatrix(const KUtils::Matrix& m);
// The cofactor matrix, negated when m mirrors: world normals on the same side as the object's.
KUtils::Matrix proxyNormalMatrix(const KUtils::Matrix& m);

// The box of the eight corners of box carried by placement; an empty box stays empty.
KUtils::Box placedVoxelBox(const KUtils::Box& box, const KUtils::Transform& placement);

// Intersects the ray origin + t direction, in the voxel's object space, with the voxel's tree over
// rc's segment up to its nearest hit so far. The tree tags faces by id and skips rc's skip face of
// owner; a hit is written into rc.hit with hitPrimitive as the hit primitive. 1 on a hit.
int intersectVoxelTree(const MeshVoxel& voxel, KUtils::RaycastRecord& rc, const KUtils::Vector& origin,
                       const KUtils::Vector& direction, int id, const KUtils::GeometryGenerator* owner,
                       KUtils::GeometryGenerator* hitPrimitive);

// Face answers of a loaded voxel in object space, not normalised. The face must be one its tree
// collected (indices inside channel 0). The geometric normal (c1 - c0) x (c2 - c0), turned
// around when channel 3 says the voxel was exported mirrored.
KUtils::Vector voxelGNormal(const MeshVoxel& voxel, int face);
// The normals of channel 4 by the normal face of channel 5 blended by bary; the geometric normal
// when either channel, its data or the face's normal indices are missing or out of range.
KUtils::Vector voxelSmoothNormal(const MeshVoxel& voxel, int face, const KUtils::Vector& bary);
// The face's corners blended by bary.
KUtils::Vector voxelPoint(const MeshVoxel& voxel, int face, const KUtils::Vector& bary);
