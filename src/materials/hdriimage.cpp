/*
 * Loads RGBE pixels into separately allocated blocks of rows and builds a table of row starts over
 * them; a failed read leaves the image empty.
 */
#include "materials/hdriimage.h"

#include "materials/rgbereader.h"

#include <algorithm>
#include <new>

HDRIImage::ReadResult HDRIImage::read(FILE *file, int width, int height) {
  clear();
  if (width <= 0 || width > maxWidth || height <= 0)
    return readFailed;
  // The width check above keeps this at 1 or more, so the next line can divide by it; a width of
  // 4000 gives 10485760 / 48000 = 218 rows.
  const int rows = static_cast<int>(static_cast<uint64_t>(blockBytes) / (static_cast<uint64_t>(width) * 12));
  // Rounds up: 500 rows at 218 per block make 3 blocks, the last holding 64.
  const int count = height / rows + (height % rows != 0 ? 1 : 0);
  blocks_.reset(new (std::nothrow) std::unique_ptr<float[]>[static_cast<size_t>(count)]);
  rows_.reset(new (std::nothrow) const float *[static_cast<size_t>(height)]);
  if (blocks_ == nullptr || rows_ == nullptr) {
    clear();
    return readNoMemory;
  }
  width_ = width;
  height_ = height;
  rowsPerBlock_ = rows;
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
    for (int y = 0; y < blockRows; ++y)
      rows_[k * rows + y] = blocks_[k].get() + 3 * int64_t(width) * y;
  }
  return readOk;
}

void HDRIImage::clear() {
  blocks_.reset();
  rows_.reset();
  width_ = height_ = rowsPerBlock_ = blockCount_ = 0;
}
