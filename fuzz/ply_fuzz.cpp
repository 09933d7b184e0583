// The PLY reader of cordane on arbitrary bytes: the mesh is read or refused, every voxel is taken
// and its faces checked against its vertices, and the mesh is written as a proxy mesh file with
// small pieces, so that the splitter meets the file's geometry. A crash, a read outside an array,
// memory beyond what the file can hold, a leak or a hang is a finding.
#include "cordane/plymesh.h"
#include "proxy/writevoxelfile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::string descriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int input = memfd_create("ply", MFD_CLOEXEC);
  const int output = memfd_create("klmesh", MFD_CLOEXEC);
  if (input < 0 || output < 0 || write(input, data, size) != static_cast<ssize_t>(size)) std::abort();
  PlyMesh mesh(nullptr);
  const int result = mesh.readPlyFile(descriptorPath(input).c_str(), 1.0f);
  if (result == 0) {
    // Every vertex and face takes at least one byte of the file.
    if (uint64_t(mesh.getVertexCount()) > size || uint64_t(mesh.getFaceCount()) > size) std::abort();
    volatile float sink = 0.0f;
    for (int i = 0; i < mesh.getNumVoxels(); ++i) {
      MeshVoxel* voxel = mesh.getVoxel(i, nullptr);
      const int32_t* faces = voxel->getFaces();
      for (int k = 0; k < 3 * voxel->getNumFaces(); ++k) {
        if (faces[k] < 0 || faces[k] >= voxel->getNumVertices()) std::abort();
        sink = sink + voxel->getVertices()[3 * faces[k]];
      }
      mesh.releaseVoxel(voxel, nullptr);
    }
    if (writeVoxelFile(&mesh, descriptorPath(output).c_str(), 3, nullptr) != 1) std::abort();
  } else if (result != 2) {
    std::abort();
  }
  close(output);
  close(input);
  return 0;
}
