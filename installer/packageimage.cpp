/*
 * Checks a picture entry's header against the entry's size before taking over the block, so that
 * the pixels lie within it.
 */
#include "installer/packageimage.h"

#include "installer/installutils.h"

std::unique_ptr<PackageImage> PackageImage::fromEntry(std::unique_ptr<char[]> block, size_t size) {
  if (block == nullptr || size < headerSize) return nullptr;
  const auto* head = reinterpret_cast<const unsigned char*>(block.get());
  const auto width = static_cast<int32_t>(readWord(head));
  const auto height = static_cast<int32_t>(readWord(head + 4));
  if (width <= 0 || height <= 0) return nullptr;
  // In 64 bits the product of two positive 32-bit sizes and 4 cannot overflow.
  const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  // The size test above keeps this subtraction from wrapping. A 2 x 3 picture needs 24 bytes, so
  // an entry of at least 32.
  if (bytes > size - headerSize) return nullptr;
  return std::unique_ptr<PackageImage>(new PackageImage(std::move(block), width, height));
}
