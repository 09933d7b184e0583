// A picture of the package ("AppIcon", Image items): 32-bit width and height, then width x height
// pixels of four bytes (blue, green, red, alpha), rows from the top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class PackageImage {
 public:
  // The picture held by an entry's block of size bytes; null when the sizes are not positive,
  // or the pixels need more bytes than the entry holds (the block is released then).
  static std::unique_ptr<PackageImage> fromEntry(std::unique_ptr<char[]> block, size_t size);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // width x height x 4 bytes.
  const unsigned char* pixels() const { return reinterpret_cast<const unsigned char*>(block_.get()) + headerSize; }

 private:
  static constexpr size_t headerSize = 8;

  PackageImage(std::unique_ptr<char[]> block, int32_t width, int32_t height)
      : block_(std::move(block)), width_(width), height_(height) {}

  std::unique_ptr<char[]> block_;
  int32_t width_;
  int32_t height_;
};
