// The physical camera's viewport icon: a camera body with a lens in front, pointing along -z.
#pragma once

class Mesh;

namespace lensik {

// The process's one icon mesh, built on the first call: 16 vertices and 24 faces, every quad as
// two triangles whose shared diagonal is hidden, with normals built.
const Mesh& cameraIconMesh();

}  // namespace lensik
