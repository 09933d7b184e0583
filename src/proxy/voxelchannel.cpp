/*
 * Manages a channel's element layout and its malloc'd buffer. The layout must be set before
 * allocate() runs, because the size comes from byteSize(); init() sets it and can allocate at
 * once. A move hands the buffer over and leaves the source with null data but its old sizes.
 */
#include "proxy/voxelchannel.h"

#include <cstdlib>
#include <utility>

VoxelChannel::VoxelChannel(VoxelChannel&& other) noexcept
    : elementSize(other.elementSize),
      elementCount(other.elementCount),
      id(other.id),
      linkedId(other.linkedId),
      flags(other.flags),
      data(std::exchange(other.data, nullptr)) {}

VoxelChannel& VoxelChannel::operator=(VoxelChannel&& other) noexcept {
  // On a self-move freeData() would free the very buffer about to be taken.
  if (this != &other) {
    freeData();
    elementSize = other.elementSize;
    elementCount = other.elementCount;
    id = other.id;
    linkedId = other.linkedId;
    flags = other.flags;
    data = std::exchange(other.data, nullptr);
  }
  return *this;
}

bool VoxelChannel::init(uint32_t newElementSize, uint32_t newElementCount, uint16_t newId, uint16_t newLinkedId,
                        uint32_t newFlags, bool allocateData) {
  freeData();
  elementSize = newElementSize;
  elementCount = newElementCount;
  id = newId;
  linkedId = newLinkedId;
  flags = newFlags;
  return !allocateData || allocate();
}

bool VoxelChannel::allocate() {
  const uint64_t size = byteSize();
  // An existing buffer is kept, and zero bytes count as success with data left null.
  if (data != nullptr || size == 0) return true;
  if (size > SIZE_MAX) return false;
  data = std::malloc(static_cast<size_t>(size));
  return data != nullptr;
}

void VoxelChannel::freeData() {
  std::free(data);
  data = nullptr;
}

uint32_t VoxelChannel::checksum() const {
  uint32_t sum = elementSize + elementCount + id + linkedId + flags;
  if (data == nullptr) return sum;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  const uint64_t size = byteSize();
  uint64_t i = 0;
  // Words are put together low byte first, so the sum does not depend on the host's byte order.
  // Six bytes add one word and two single bytes.
  for (; i + 4 <= size; i += 4)
    sum += uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 | uint32_t(bytes[i + 3]) << 24;
  for (; i < size; ++i) sum += bytes[i];
  return sum;
}
