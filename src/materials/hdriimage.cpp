#include "materials/hdriimage.h"

#include "materials/rgbereader.h"

#include <algorithm>
#include <new>

HDRIImage::ReadResult HDRIImage::read(FILE *file, int width, int height) {
  clear();
  if (width <= 0 || width > maxWidth || height <= 0)
    return readFailed;
  const int rows = static_cast<int>(static_cast<uint64_t>(blockBytes) / (static_cast<uint64_t>(width) * 12));
  const int count = height / rows + (height % rows != 0 ? 1 : 0);
  blocks_.reset(new (std::nothrow) std::unique_ptr<float[]>[static_cast<size_t>(count)]);
  if (blocks_ == nullptr)
    return readNoMemory;
  width_ = width;
  height_ = height;
  rowsPerBlock_ = rows;
  inverseRowsPerBlock_ = 1.0 / rows;
  blockCount_ = count;
  for (int k = 0; k < count; ++k) {
    const int blockRows = std::min(rows, height - k * rows);
    blocks_[k].reset(new (std::nothrow) float[size_t(blockRows) * size_t(width) * 3]);
    if (blocks_[k] == nullptr) {
      clear();
      return readNoMemory;
    }
    if (readRGBEPixels(file, blocks_[k].get(), width, blockRows) < 0) {
      clear();
      return readFailed;
    }
  }
  return readOk;
}

void HDRIImage::clear() {
  blocks_.reset();
  width_ = height_ = rowsPerBlock_ = blockCount_ = 0;
  inverseRowsPerBlock_ = 0.0;
}
