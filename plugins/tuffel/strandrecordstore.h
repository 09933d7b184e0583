// The knot records of a strand geometry's compiled strands: equal records carved from blocks of
// 1000, so that a compile makes one allocation per thousand strands and freeing a strand's record
// is a push onto a list. Records go back to the system only when the whole store is cleared.
// Takes no lock: one geometry's strands are compiled and released under the ray server's lock.
#pragma once

#include <cstddef>

class StrandRecordStore {
public:
  static constexpr int kRecordsPerBlock = 1000;

  StrandRecordStore() = default;
  StrandRecordStore(const StrandRecordStore &) = delete;
  StrandRecordStore &operator=(const StrandRecordStore &) = delete;
  ~StrandRecordStore() { clear(); }

  // Frees every block and makes records of recordBytes from now on; 0 makes the store unusable.
  void reset(size_t recordBytes);
  // Frees every block; records keep their size.
  void clear();
  // The most recently freed record, else the next one of the newest block, else the first of a
  // new block; null while the record size is 0.
  void *alloc();
  // Puts record on the free list; null is ignored.
  void free(void *record);

  size_t recordBytes() const { return recordBytes_; }

private:
  struct Block {
    Block *next;  // the next older block
    int used;     // records handed out of it
  };

  Block *head_ = nullptr;  // the newest block
  size_t recordBytes_ = 0;
  void *freeList_ = nullptr;  // a freed record keeps the next one in its first word
};
