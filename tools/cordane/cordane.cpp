// cordane: converts one PLY mesh file into one proxy mesh file (.klmesh) of voxels of at most
// 10000 faces with a preview voxel. The exit code is the writer's result (1 written, 0 not), or
// -1 for a short command line, -2 for an input that cannot be opened, -3 for one that is not PLY.
#include "cordane/plymesh.h"
#include "proxy/writevoxelfile.h"

#include <cstdio>
#include <exception>

namespace {

constexpr int facesPerVoxel = 10000;

}  // namespace

int main(int argc, char** argv) {
  std::printf("Coverter of .ply files to .klmesh files\n");
  std::printf("Kelo proxy mesh converter\n");
  std::printf("\n");
  if (argc < 3) {
    std::printf("Usage: cordane <inputFile> <outputFile>\n<inputFile> is a .ply file\n<outputFile> is a .klmesh file\n");
    return -1;
  }
  try {
    PlyMesh mesh(nullptr);
    switch (mesh.readPlyFile(argv[1], 1.0f)) {
      case 1:
        std::printf("Could not open file\n");
        return -2;
      case 2:
        std::printf("Wrong .ply format\n");
        return -3;
    }
    const int written = writeVoxelFile(&mesh, argv[2], facesPerVoxel, nullptr);
    if (written == 0) std::printf("Error writing file\n");
    return written;
  } catch (const std::exception& failure) {
    // Memory running out while a mesh is read or split.
    std::fflush(stdout);
    std::fprintf(stderr, "cordane: %s\n", failure.what());
    std::printf("Error writing file\n");
    return 0;
  }
}
