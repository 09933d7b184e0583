#include "strandrecordstore.h"

#include <cstdlib>
#include <new>

namespace {

// Records start at a multiple of the pointer size past the block header, so a free record can
// hold its link and every record its floats aligned.
constexpr size_t kHeaderBytes = (sizeof(void *) * 2 + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                alignof(std::max_align_t);

}  // namespace

void StrandRecordStore::reset(size_t recordBytes) {
  clear();
  recordBytes_ = recordBytes == 0 ? 0 : (recordBytes + sizeof(void *) - 1) / sizeof(void *) * sizeof(void *);
}

void StrandRecordStore::clear() {
  while (head_) {
    Block *older = head_->next;
    std::free(head_);
    head_ = older;
  }
  freeList_ = nullptr;
}

void *StrandRecordStore::alloc() {
  if (recordBytes_ == 0) return nullptr;
  if (freeList_) {
    void *record = freeList_;
    freeList_ = *static_cast<void **>(record);
    return record;
  }
  if (!head_ || head_->used >= kRecordsPerBlock) {
    void *memory = std::malloc(kHeaderBytes + recordBytes_ * kRecordsPerBlock);
    if (!memory) throw std::bad_alloc();
    head_ = new (memory) Block{head_, 0};
  }
  return reinterpret_cast<char *>(head_) + kHeaderBytes + recordBytes_ * static_cast<size_t>(head_->used++);
}

void StrandRecordStore::free(void *record) {
  if (!record) return;
  *static_cast<void **>(record) = freeList_;
  freeList_ = record;
}
