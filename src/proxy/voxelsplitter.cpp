/*
 * Sorts a mesh's faces into contiguous runs by recursive halving and builds a small self-contained
 * mesh from each run on demand. split reorders only a permutation of face numbers and records the
 * runs with their boxes; the source mesh is not changed. makeVoxel later walks a run through that
 * permutation, and buildFaceChannel renumbers the indices and gathers the vertices they name. Both
 * read the source through pointers kept by split, so the source must stay alive and unchanged
 * until the last piece is made.
 */
#include "proxy/voxelsplitter.h"

#include "sobrane/progresscallback.h"

#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>

namespace {

constexpr uint32_t faceSize = 12;

// Element `index` of `from` into element `at` of `to` (same element size); zeros where `from`
// lacks it.
void copyElement(VoxelChannel& to, uint64_t at, const VoxelChannel& from, uint64_t index) {
  // The 64-bit position makes the byte offset a 64-bit product, so it cannot wrap at 4 GB. The
  // target must already be allocated.
  auto* target = static_cast<unsigned char*>(to.data) + at * to.elementSize;
  if (from.data != nullptr && index < from.elementCount)
    std::memcpy(target, static_cast<const unsigned char*>(from.data) + index * from.elementSize, to.elementSize);
  else
    std::memset(target, 0, to.elementSize);
}

// The elements a channel really holds: none when its data are missing.
uint32_t presentElements(const VoxelChannel& channel) {
  // A header can announce elements while data is null, so the count alone proves nothing.
  return channel.data != nullptr ? channel.elementCount : 0;
}

}  // namespace

// The returned pointer refers into pieces_ and holds until the next split or freeMem. The index is
// not checked.
MeshVoxel* VoxelSplitter::getVoxel(int index, int64_t* bytesLoaded) {
  VoxelPiece& piece = pieces_[index];
  makeVoxel(piece);
  piece.voxel.setIndex(index);
  if (progress_) progress_->setProgress(static_cast<unsigned>(index));
  if (bytesLoaded) *bytesLoaded = static_cast<int64_t>(piece.voxel.getMemUsage());
  return &piece.voxel;
}

// The size is taken before freeMem empties the voxel. The piece's range and box remain, so it can
// be built again.
void VoxelSplitter::releaseVoxel(MeshVoxel* voxel, int64_t* bytesFreed) {
  if (bytesFreed) *bytesFreed = static_cast<int64_t>(voxel->getMemUsage());
  voxel->freeMem();
}

void VoxelSplitter::freeMem() {
  // clear alone would keep the vectors' capacity, hence the request to shrink.
  pieces_.clear();
  pieces_.shrink_to_fit();
  permutation_.clear();
  permutation_.shrink_to_fit();
}

void VoxelSplitter::split(const MeshVoxel& voxel, int facesPerVoxel) {
  freeMem();
  source_ = &voxel;
  facesPerVoxel_ = facesPerVoxel;
  placed_ = 0;
  vertices_ = voxel.getVertices();
  vertexCount_ = voxel.getNumVertices();
  faces_ = voxel.getFaces();
  const int faceCount = voxel.getNumFaces();
  permutation_.resize(static_cast<size_t>(faceCount));
  // Starts as the identity; subdivide swaps entries only within its own range, so each face stays
  // in exactly one range.
  std::iota(permutation_.begin(), permutation_.end(), 0);
  if (progress_) progress_->setTotal(static_cast<unsigned>(faceCount));
  subdivide(0, faceCount - 1, 0);
}

KUtils::Box VoxelSplitter::rangeBox(int first, int last) const {
  KUtils::Box box;
  for (int p = first; p <= last; ++p) {
    const int32_t* corners = faces_ + 3 * int64_t(permutation_[p]);
    for (int c = 0; c < 3; ++c)
      if (corners[c] >= 0 && corners[c] < vertexCount_) {
        const float* v = vertices_ + 3 * int64_t(corners[c]);
        box += KUtils::Vector(v[0], v[1], v[2]);
      }
  }
  return box;
}

// A NaN coordinate is replaced by the next valid corner's value, so NaN comes back only when no
// corner gives a number.
float VoxelSplitter::lowestCorner(int32_t face, int axis) const {
  float lowest = NAN;
  const int32_t* corners = faces_ + 3 * int64_t(face);
  for (int c = 0; c < 3; ++c)
    if (corners[c] >= 0 && corners[c] < vertexCount_) {
      const float value = vertices_[3 * int64_t(corners[c]) + axis];
      if (std::isnan(lowest) || value < lowest) lowest = value;
    }
  return lowest;
}

void VoxelSplitter::subdivide(int first, int last, int depth) {
  const KUtils::Box box = rangeBox(first, last);
  // Depth 50 may still split, so the deepest ranges are at depth 51. The limit ends the recursion
  // when all faces keep falling on one side.
  if (first < last && last - first + 1 > facesPerVoxel_ && depth <= maxDepth) {
    const KUtils::Vector extent = box.pmax - box.pmin;
    // The strict comparisons give ties to the earlier axis: extents (2, 5, 5) choose axis 1.
    int axis = 0;
    if (std::fabs(extent.y) > std::fabs(extent.x)) axis = 1;
    if (std::fabs(extent.z) > std::fabs(extent[axis])) axis = 2;
    const float middle = 0.5f * (box.pmin[axis] + box.pmax[axis]);
    // Faces at or above the middle move to the end of the range; the rest (NaN included) stay.
    int p = first;
    int hi = last;
    // A face swapped in from the end has not been tested yet, so p stays put after a swap. With
    // middle 5 and lowest corners 1, 6, 4, 8 the order becomes 1, 4, 8, 6 and p ends at 2:
    // positions 0..1 form the lower range, 2..3 the upper.
    while (p <= hi) {
      if (lowestCorner(permutation_[p], axis) >= middle)
        std::swap(permutation_[p], permutation_[hi--]);
      else
        ++p;
    }
    // Either side may be empty; that call then has first > last and returns without a piece.
    subdivide(first, p - 1, depth + 1);
    subdivide(p, last, depth + 1);
    return;
  }
  if (first > last || box.isEmpty()) return;
  VoxelPiece& piece = pieces_.emplace_back();
  piece.first = first;
  piece.last = last;
  piece.box = box;
  // Counts faces, matching the total set in split; faces of ranges dropped above are not added.
  placed_ += last - first + 1;
  if (progress_) progress_->setProgress(static_cast<unsigned>(placed_));
}

void VoxelSplitter::makeVoxel(VoxelPiece& piece) {
  const MeshVoxel& source = *source_;
  const int count = source.getNumChannels();
  const uint32_t faces = static_cast<uint32_t>(piece.last - piece.first + 1);
  VoxelChannel* channels = piece.voxel.setNumChannels(count);
  for (int c = 0; c < count; ++c) {
    const VoxelChannel& from = source.getChannel(c);
    VoxelChannel& to = channels[c];
    // Copies the header without data, so a channel that no branch below fills stays without data.
    to.init(from.elementSize, from.elementCount, from.id, from.linkedId, from.flags, false);
    if (from.flags == voxelChannelVoxelWide) {
      if (from.data != nullptr && to.allocate()) std::memcpy(to.data, from.data, from.byteSize());
    } else if (from.flags == voxelChannelPerFace) {
      // The count must be set before allocate, which takes its size from the header.
      to.elementCount = faces;
      if (to.allocate())
        for (uint32_t k = 0; k < faces; ++k) copyElement(to, k, from, uint32_t(permutation_[piece.first + k]));
    }
  }
  // A second pass, because buildFaceChannel also fills the linked per-vertex channels, wherever
  // they stand in the order; within the first loop, the init of a later one would free its data
  // again.
  for (int c = 0; c < count; ++c)
    if (source.getChannel(c).flags == voxelChannelFaces) buildFaceChannel(piece, c);
}

void VoxelSplitter::buildFaceChannel(VoxelPiece& piece, int channel) {
  const MeshVoxel& source = *source_;
  const VoxelChannel& from = source.getChannel(channel);
  VoxelChannel& to = piece.voxel.getChannel(channel);
  const uint32_t faces = static_cast<uint32_t>(piece.last - piece.first + 1);
  // The last per-vertex channel linked to this one sets the range of valid indices; copyElement
  // fills with zeros where another one is shorter.
  uint32_t vertexCount = 0;
  for (int c = 0; c < source.getNumChannels(); ++c) {
    const VoxelChannel& vertices = source.getChannel(c);
    if (vertices.flags == voxelChannelPerVertex && vertices.linkedId == from.id) vertexCount = presentElements(vertices);
  }
  // The table only grows, and new entries start at -1, which means not yet used by this piece.
  if (remap_.size() < vertexCount) remap_.resize(vertexCount, -1);
  used_.clear();
  to.elementCount = faces;
  // A face channel of another element size cannot be read as indices: it stays without data,
  // and so do its per-vertex channels.
  if (from.elementSize == faceSize && to.allocate()) {
    auto* out = static_cast<int32_t*>(to.data);
    for (uint32_t k = 0; k < faces; ++k) {
      const uint32_t face = static_cast<uint32_t>(permutation_[piece.first + k]);
      // Corners stay -1 when the face lies beyond the source's data.
      int32_t corners[3] = {-1, -1, -1};
      if (face < presentElements(from))
        std::memcpy(corners, static_cast<const unsigned char*>(from.data) + uint64_t(face) * faceSize, faceSize);
      for (int32_t index : corners) {
        if (index >= 0 && uint32_t(index) < vertexCount) {
          // Faces (7, 3, 9) and (3, 7, 5) become (0, 1, 2) and (1, 0, 3), with used_ holding 7, 3,
          // 9, 5.
          if (remap_[index] < 0) {
            remap_[index] = static_cast<int32_t>(used_.size());
            used_.push_back(index);
          }
          *out++ = remap_[index];
        } else {
          *out++ = -1;
        }
      }
    }
  }
  for (int c = 0; c < source.getNumChannels(); ++c) {
    const VoxelChannel& vertices = source.getChannel(c);
    if (vertices.flags != voxelChannelPerVertex || vertices.linkedId != from.id) continue;
    VoxelChannel& piecesVertices = piece.voxel.getChannel(c);
    // Every linked channel gets the same count and order, so one new index fits them all.
    piecesVertices.init(vertices.elementSize, static_cast<uint32_t>(used_.size()), vertices.id, vertices.linkedId,
                        vertices.flags, true);
    if (piecesVertices.data != nullptr)
      for (size_t d = 0; d < used_.size(); ++d) copyElement(piecesVertices, d, vertices, uint32_t(used_[d]));
  }
  // Resets only the entries this piece touched; a leftover value would pass for a new index in the
  // next face channel.
  for (int32_t index : used_) remap_[index] = -1;
}
