// The image of the HDRI map in memory: rows of three floats per texel, kept in blocks of at most
// 10 MiB so that no single allocation has to hold a large image. Filled once on the host's main
// thread, then only read, from any number of render threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

class HDRIImage {
public:
  static constexpr int64_t blockBytes = 10485760;
  // The widest image whose row fits one block.
  static constexpr int maxWidth = static_cast<int>(blockBytes / 12);

  enum ReadResult { readOk, readNoMemory, readFailed };

  // Allocates the blocks of a width x height image (0 < width <= maxWidth, height > 0) one after
  // the other and fills each with the RGBE pixel reader from file. Any failure frees the image;
  // readNoMemory when a block (or the block list) could not be allocated.
  ReadResult read(FILE *file, int width, int height);
  void clear();

  bool empty() const { return blocks_ == nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  int rowsPerBlock() const { return rowsPerBlock_; }
  int blockCount() const { return blockCount_; }
  // Row y, 0 <= y < height: width texels of three floats each.
  const float *row(int y) const { return rows_[y]; }
  // Texel (x, y), 0 <= x < width and 0 <= y < height, as three floats.
  const float *texel(int x, int y) const { return row(y) + 3 * int64_t(x); }

private:
  int width_ = 0;
  int height_ = 0;
  int rowsPerBlock_ = 0;
  int blockCount_ = 0;
  std::unique_ptr<std::unique_ptr<float[]>[]> blocks_;
  // Where each row starts, so that a lookup finds its row with one load from a small table
  // rather than by arithmetic on the block layout.
  std::unique_ptr<const float *[]> rows_;
};
