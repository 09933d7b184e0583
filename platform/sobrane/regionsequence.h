// The bucket order: the image cut into a grid of regions that the core takes one at a time.
#pragma once

namespace KUtils {

// One region of the grid, as the core reads it.
class SequenceRegion {
public:
  int x0, y0, x1, y1;  // x1 and y1 exclusive
  int width, height;
  unsigned char taken;
  int key;
};

// The slot order is binding; the renderer implements the orders.
class RegionSequence {
public:
  virtual ~RegionSequence() = default;
  // Cuts the rectangle into regions: meaning 0 takes a and b as the region width and height in
  // pixels, 1 as the number of columns and rows. Returns 0, or -1 for another meaning.
  virtual int init(int originX, int originY, int width, int height, int a, int b, int meaning) = 0;
  // Returns 0, or -1 when there were no regions.
  virtual int freeRegions() = 0;
  virtual int getCurrent() = 0;
  // Copies the order's name, at most length characters; returns 0.
  virtual int getName(char* buffer, int length) = 0;
  // Lists the regions in the order's sequence; returns 0.
  virtual int build() = 0;
  // Makes every region available again; reverse hands them out from the last. Returns 0.
  virtual int reset(int reverse) = 0;
  // The free region nearest the focus; null and -1 when none is left.
  virtual SequenceRegion* nextNearest(int* index) = 0;
  // The next free region in the order, marked taken; null and -1 when none is left.
  virtual SequenceRegion* next(int argument, int* index) = 0;
  // The first region after index `after` with that key; null and -1 when none has it.
  virtual SequenceRegion* findKey(int key, int* index, int after) = 0;
  // The region of that index; null outside the list.
  virtual SequenceRegion* getRegion(int index) = 0;
  virtual int getId() = 0;
};

}  // namespace KUtils
