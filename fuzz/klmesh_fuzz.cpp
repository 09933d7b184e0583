// The proxy mesh file reader on arbitrary bytes: the store opens the file (or refuses it with a
// reason) and every voxel is taken twice and released, its channels touched end to end through the
// views renderers use, its tree built over the faces the file gives and met by rays. A crash, a read outside a channel, memory beyond what the file can hold, a
// leak or a hang is a finding.
#include "proxy/meshvoxelstore.h"
#include "sobrane/raycastrecord.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Reads every byte of every channel that has data, so an allocation shorter than its header says
// shows as an access outside it.
unsigned touch(const MeshVoxel& voxel) {
  unsigned sum = 0;
  for (int c = 0; c < voxel.getNumChannels(); ++c) {
    const VoxelChannel& channel = voxel.getChannel(c);
    if (c > 0 && voxel.getChannel(c - 1).id > channel.id) std::abort();
    const auto* bytes = static_cast<const unsigned char*>(channel.data);
    if (bytes == nullptr) continue;
    for (uint64_t i = 0; i < channel.byteSize(); ++i) sum += bytes[i];
  }
  if (const int32_t* faces = voxel.getFaces())
    for (int i = 0; i < 3 * voxel.getNumFaces(); ++i) sum += static_cast<unsigned>(faces[i]);
  if (const VoxelInfo* info = voxel.getInfo()) sum += info->mirrored;
  if (const float* vertices = voxel.getVertices()) sum += vertices[0] > 0.0f;
  return sum;
}

// Rays through the voxel's box along each axis, both ways, from its middle.
unsigned castRays(const VoxelSDTree& tree, const KUtils::Box& box) {
  unsigned hits = 0;
  const KUtils::Vector middle = box.pmin * 0.5f + box.pmax * 0.5f;
  for (int axis = 0; axis < 6; ++axis) {
    KUtils::Vector direction(0.0f, 0.0f, 0.0f);
    direction[axis % 3] = axis < 3 ? 1.0f : -1.0f;
    KUtils::RaycastRecord rc = {};
    rc.setRay(middle, direction);
    rc.tMax = 1e30;
    hits += static_cast<unsigned>(tree.intersect(rc, 1, nullptr));
  }
  return hits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const int descriptor = memfd_create("klmesh", MFD_CLOEXEC);
  if (descriptor < 0 || write(descriptor, data, size) != static_cast<ssize_t>(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
  MeshVoxelStore store;
  if (store.open(path.c_str()) == 1) {
    if (store.getOpenError() != nullptr) std::abort();
    // The header, the count and the table entries all lie in the file.
    if (16 + 36 * uint64_t(store.getNumVoxels()) > size) std::abort();
    volatile unsigned sink = 0;
    for (int i = 0; i < store.getNumVoxels(); ++i) {
      int64_t loaded = 0, again = 0, freed = 0, freedLast = 0;
      MeshVoxel* voxel = store.getVoxel(i, &loaded);
      MeshVoxel* same = store.getVoxel(i, &again);
      // The channels' data come from the file: together they are never larger than it.
      if (same != voxel || again != 0 || uint64_t(loaded) > 32 + 20 * uint64_t(voxel->getNumChannels()) + size)
        std::abort();
      sink = sink + touch(*voxel);
      const int built = voxel->buildTree(nullptr);
      KUtils::Box box;
      sink = sink + castRays(*voxel->getTree(), store.getVoxelBBox(box, i));
      store.releaseVoxel(same, &freed);
      store.releaseVoxel(voxel, &freedLast);
      if (freed != 0 || freedLast != loaded + built) std::abort();
    }
    KUtils::Box box;
    store.getBBox(box);
  } else if (store.getOpenError() == nullptr) {
    std::abort();
  }
  store.close();
  close(descriptor);
  return 0;
}
