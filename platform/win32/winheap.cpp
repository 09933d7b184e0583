#include "winheap.h"

#include "winhooks.h"
#include "sanitizers.h"

#include <malloc.h>

#include <atomic>

#if defined(KELO_ADDRESS_SANITIZER) || defined(KELO_THREAD_SANITIZER)
// The sanitizer runtimes' allocator statistics (GCC ships no header for them).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" size_t __sanitizer_get_free_bytes();
#define KWIN32_SANITIZER_HEAP 1
#endif

namespace {

// Entry cursors: _pentry points at one of these while a walk runs.
int entryMarks[3];

struct HeapTotals {
  size_t sizes[3];
  int flags[3];
};

HeapTotals heapTotals() {
#ifdef KWIN32_SANITIZER_HEAP
  // Under a sanitizer the sanitizer's allocator serves malloc; glibc's arena is nearly idle.
  size_t used = __sanitizer_get_current_allocated_bytes();
  size_t free = __sanitizer_get_free_bytes();
  return {{used, 0, free}, {_USEDENTRY, _USEDENTRY, _FREEENTRY}};
#else
  struct mallinfo2 info = mallinfo2();
  return {{info.uordblks, info.hblkhd, info.fordblks}, {_USEDENTRY, _USEDENTRY, _FREEENTRY}};
#endif
}

std::atomic<bool> heapCheckScripted{false};
std::atomic<int> heapCheckAnswer{_HEAPOK};

}  // namespace

int _heapwalk(_HEAPINFO* entry) {
  if (entry == nullptr) return _HEAPBADPTR;
  int next;
  if (entry->_pentry == nullptr) {
    next = 0;
  } else {
    next = -1;
    for (int i = 0; i < 3; ++i)
      if (entry->_pentry == &entryMarks[i]) next = i + 1;
    if (next < 0) return _HEAPBADPTR;
  }
  if (next >= 3) return _HEAPEND;
  HeapTotals totals = heapTotals();
  entry->_pentry = &entryMarks[next];
  entry->_size = totals.sizes[next];
  entry->_useflag = totals.flags[next];
  return _HEAPOK;
}

int _heapchk() { return heapCheckScripted ? heapCheckAnswer.load() : _HEAPOK; }

namespace kwin32::hooks {

void setHeapCheckResult(std::optional<int> result) {
  heapCheckAnswer = result.value_or(_HEAPOK);
  heapCheckScripted = result.has_value();
}

}  // namespace kwin32::hooks
