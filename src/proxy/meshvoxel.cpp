/*
 * Holds a voxel's channels in memory, moves them to and from a file block, and gives typed access
 * to them. Channels start in list order through setNumChannels or sorted by id through read, and
 * sorted_ tells findChannel which search applies. The typed getters all go through findTyped, so a
 * pointer and its count come from the same channel. Everything that replaces channels passes
 * through freeMem first, which also drops the ray-casting tree built over them.
 */
#include "proxy/meshvoxel.h"

#include "foundation/stream.h"
#include "proxy/proxyfields.h"

#include <algorithm>

namespace {

// Bytes per element: three floats, three 32-bit indices, and VoxelInfo's three floats plus two
// 32-bit integers.
constexpr uint32_t vertexSize = 12;
constexpr uint32_t faceSize = 12;
constexpr uint32_t infoSize = 20;

}  // namespace

void MeshVoxel::freeMem() {
  // The tree reads the data of channels 0 and 1, so it has to go before they do.
  tree_.reset();
  treeBytes_ = 0;
  treeUseCount_ = 0;
  channels_.clear();
  channels_.shrink_to_fit();
  sorted_ = false;
  readError_ = nullptr;
}

VoxelChannel* MeshVoxel::setNumChannels(int count) {
  freeMem();
  // A negative count is taken as 0; the returned pointer must not be dereferenced then.
  channels_.resize(static_cast<size_t>(std::max(count, 0)));
  return channels_.data();
}

bool MeshVoxel::write(Stream* stream) const {
  ProxyFieldWriter out(*stream);
  // A channel without data for its elements is written empty: its header must not promise bytes
  // that do not follow.
  const auto writtenCount = [](const VoxelChannel& channel) {
    return channel.data != nullptr || channel.byteSize() == 0 ? channel.elementCount : 0u;
  };
  out.u32(static_cast<uint32_t>(channels_.size()));
  for (const VoxelChannel& channel : channels_) {
    out.u32(channel.elementSize);
    out.u32(writtenCount(channel));
    out.u16(channel.id);
    out.u16(channel.linkedId);
    out.u32(channel.flags);
  }
  for (const VoxelChannel& channel : channels_)
    if (channel.data != nullptr) out.bytes(channel.data, channel.byteSize());
  for (const VoxelChannel& channel : channels_) {
    // The checksum has to describe what was written. A channel of 500 elements that lost its data
    // went out with count 0, so its checksum is taken from a stand-alone header with count 0 too.
    if (writtenCount(channel) == channel.elementCount) {
      out.u32(channel.checksum());
    } else {
      VoxelChannel header;
      header.init(channel.elementSize, 0, channel.id, channel.linkedId, channel.flags, false);
      out.u32(header.checksum());
    }
  }
  return out.ok();
}

const char* MeshVoxel::read(Stream* stream) {
  freeMem();
  const int64_t end = stream->getSize();
  const int64_t start = stream->tell();
  if (end < 0 || start < 0) return readError_ = "the file's size or position cannot be read";
  ProxyFieldReader in(*stream);
  // Counts of 2^31 and above turn negative here and are refused by the range test below.
  const int32_t count = static_cast<int32_t>(in.u32());
  if (!in.ok()) return readError_ = "the voxel block ends before its channel count";
  // The 4 bytes are the channel count just read.
  const int64_t left = end - start - 4;
  if (count < 0 || int64_t(count) * klmesh::channelHeaderSize > left)
    return readError_ = "the voxel block's channel count does not fit the file";
  channels_.resize(static_cast<size_t>(count));
  for (VoxelChannel& channel : channels_) {
    channel.elementSize = in.u32();
    channel.elementCount = in.u32();
    channel.id = in.u16();
    channel.linkedId = in.u16();
    channel.flags = in.u32();
  }
  // No early return: the loop below then stops at once, and the channels are still sorted before
  // the error is returned.
  if (!in.ok()) readError_ = "the voxel block's channel headers cannot be read";
  // The data follow each other without separators: once one channel cannot be read, the
  // position of every later one is unknown.
  for (VoxelChannel& channel : channels_) {
    if (readError_ != nullptr) break;
    const int64_t position = stream->tell();
    // Clamping the position to end keeps the subtraction from going negative and wrapping to a
    // huge unsigned size. With 100 bytes left, a channel claiming 120 is refused before any
    // allocation.
    if (position < 0 || channel.byteSize() > uint64_t(end - std::min(position, end))) {
      readError_ = "a channel's data run past the end of the file";
    } else if (!channel.allocate()) {
      readError_ = "out of memory for a channel's data";
    } else if (channel.data != nullptr && !in.bytes(channel.data, channel.byteSize())) {
      // Partly read data are dropped, so a non-null data pointer after read means the channel is
      // complete.
      channel.freeData();
      readError_ = "a channel's data cannot be read";
    }
  }
  // The checksums are not verified.
  if (readError_ == nullptr)
    for (int i = 0; i < count; ++i) in.u32();
  // Runs after errors as well, because findChannel relies on the order once sorted_ is set. The
  // stable sort keeps equal ids in file order, which makes the last one in the file the one that
  // is found.
  std::stable_sort(channels_.begin(), channels_.end(),
                   [](const VoxelChannel& a, const VoxelChannel& b) { return a.id < b.id; });
  sorted_ = true;
  return readError_;
}

const VoxelChannel* MeshVoxel::findChannel(uint16_t id) const {
  if (!sorted_) {
    for (const VoxelChannel& channel : channels_)
      if (channel.id == id) return &channel;
    return nullptr;
  }
  // For ids 0, 1, 1, 3 a search for 1 stops at the 3 and steps back to the second 1. A search for
  // 2 stops there too, but the id before it is 1, so the answer is null.
  const auto after = std::upper_bound(channels_.begin(), channels_.end(), id,
                                      [](uint16_t key, const VoxelChannel& channel) { return key < channel.id; });
  if (after == channels_.begin() || std::prev(after)->id != id) return nullptr;
  return &*std::prev(after);
}

VoxelChannel* MeshVoxel::findChannel(uint16_t id) {
  return const_cast<VoxelChannel*>(static_cast<const MeshVoxel*>(this)->findChannel(id));
}

const VoxelChannel* MeshVoxel::findTyped(uint16_t id, uint32_t elementSize) const {
  const VoxelChannel* channel = findChannel(id);
  if (channel == nullptr || channel->data == nullptr || channel->elementSize != elementSize) return nullptr;
  return channel;
}

const float* MeshVoxel::getVertices() const {
  const VoxelChannel* channel = findTyped(voxelChannelVertexPositions, vertexSize);
  return channel ? static_cast<const float*>(channel->data) : nullptr;
}

int MeshVoxel::getNumVertices() const {
  const VoxelChannel* channel = findTyped(voxelChannelVertexPositions, vertexSize);
  // The clamp keeps a count above INT32_MAX from turning negative in the int result.
  return channel ? static_cast<int>(std::min<uint32_t>(channel->elementCount, INT32_MAX)) : 0;
}

const int32_t* MeshVoxel::getFaces() const {
  const VoxelChannel* channel = findTyped(voxelChannelFaceIndices, faceSize);
  return channel ? static_cast<const int32_t*>(channel->data) : nullptr;
}

int MeshVoxel::getNumFaces() const {
  const VoxelChannel* channel = findTyped(voxelChannelFaceIndices, faceSize);
  return channel ? static_cast<int>(std::min<uint32_t>(channel->elementCount, INT32_MAX)) : 0;
}

const VoxelInfo* MeshVoxel::getInfo() const {
  const VoxelChannel* channel = findTyped(voxelChannelInfo, infoSize);
  return channel ? static_cast<const VoxelInfo*>(channel->data) : nullptr;
}

// Two channels with 100 vertices and 50 faces and no tree give 32 + 40 + 1200 + 600 = 1872.
// Borrowed data count like owned data. After freeMem the result is 32, so callers that report
// freed bytes must ask before it.
uint64_t MeshVoxel::getMemUsage() const {
  uint64_t usage = 32;
  for (const VoxelChannel& channel : channels_) usage += 20 + (channel.data != nullptr ? channel.byteSize() : 0);
  if (tree_) usage += treeBytes_;
  return usage;
}
