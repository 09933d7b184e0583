// The mesh voxel of one exported host mesh: positions under the export transform, faces, face
// info, the voxel info, the supported map channels and the render normals.
#pragma once

class Matrix3;
class Mesh;
class MeshVoxel;

// Empties voxel and gives it, in this order, channels 0 (positions by transform), 1 (faces),
// 6 (smoothing groups, face flags, material ids), 3 (wireColour, the mesh's smoothing flags, 1
// when transform mirrors), a pair 1000 + n / 2000 + n per supported map channel n in ascending
// order, 4 (the render normals, turned by the inverse transpose, unit, negated when mirrored)
// and 5 (three normal indices per face). Every channel owns its data.
void buildNodeMeshVoxel(Mesh& mesh, const Matrix3& transform, MeshVoxel& voxel, const float wireColour[3]);
