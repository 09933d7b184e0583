#include "foundation/memory.h"

#include "foundation/debugoutput.h"
#include "sanitizers.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// Built here on failure and thrown by address: it must outlive the throw until the handler has
// reported it, and a failure on another thread must not overwrite it.
thread_local char failureText[512];

// Walks the heap entries, adding those that `counted` accepts; returns the sum, the final walk
// status and the number of entries visited.
template <class Predicate>
size_t walkHeap(Predicate counted, int* status, unsigned* visited) {
  _HEAPINFO entry{};
  size_t total = 0;
  *visited = 0;
  while ((*status = _heapwalk(&entry)) == _HEAPOK) {
    ++*visited;
    if (counted(entry)) total += entry._size;
  }
  return total;
}

}  // namespace

// Sizes print with %zu where the documented formats have %u and %i: the same digits for every
// size those formats could show, and the true value for the sizes only a 64-bit heap has.
void* programNew(size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  debugPrintf("[operator new] failed (size is %zu)\n", size);
  size_t heapSize = getHeapSize();
  size_t freeSpace = getFreeHeapMemory();
  boundedPrintf(failureText, sizeof(failureText),
                "Memory allocation failure; %zu bytes requested; %zu bytes already in heap; %zu bytes free heap space.",
                size, heapSize, freeSpace);
  if (_heapchk() != _HEAPOK) {
    size_t length = std::strlen(failureText);
    boundedPrintf(failureText + length, static_cast<int>(sizeof(failureText) - length), "%s",
                  " Heap is reported damaged.\n");
  }
  throw static_cast<const char*>(failureText);
}

void programDelete(void* block) noexcept { std::free(block); }

size_t getHeapSize() {
  int status;
  unsigned visited;
  return walkHeap([](const _HEAPINFO&) { return true; }, &status, &visited);
}

size_t getAllocatedMemory() {
  debugPrintf("[getAllocatedMemory] Getting allocated memory.\n");
  int status;
  unsigned visited;
  size_t total = walkHeap([](const _HEAPINFO& entry) { return entry._useflag == _USEDENTRY; }, &status, &visited);
  debugPrintf("[getAllocatedMemory] heapstatus=%i\n", status);
  debugPrintf("[getAllocatedMemory] Number of blocks visited: %u\n", visited);
  return total;
}

size_t getFreeHeapMemory() {
  debugPrintf("[getFreeHeapMemory] Getting free heap memory.\n");
  int status;
  unsigned visited;
  size_t total = walkHeap([](const _HEAPINFO& entry) { return entry._useflag != _USEDENTRY; }, &status, &visited);
  debugPrintf("[getFreeHeapMemory] heapstatus=%i\n", status);
  debugPrintf("[getFreeHeapMemory] Number of blocks visited: %u\n", visited);
  return total;
}

// AddressSanitizer keeps its own operator new/delete to check that every block is released by
// the matching function. With ours in the program and libstdc++'s (the sanitizer's) in the
// shared libraries, a block made inside libstdc++ and released by our inlined delete would be
// reported as a mismatch, so under AddressSanitizer the sanitizer's pair serves the program.
// ThreadSanitizer does no such check and runs with the replacement.
#if !defined(KELO_ADDRESS_SANITIZER)

void* operator new(size_t size) { return programNew(size); }
void* operator new[](size_t size) { return programNew(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* block) noexcept { programDelete(block); }
void operator delete[](void* block) noexcept { programDelete(block); }
void operator delete(void* block, size_t) noexcept { programDelete(block); }
void operator delete[](void* block, size_t) noexcept { programDelete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { programDelete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { programDelete(block); }

// <new> declares these with default visibility, so a visibility attribute here would be ignored;
// the assembler directives make the definitions hidden. The names assume size_t is unsigned long.
static_assert(std::is_same_v<size_t, unsigned long>);
asm(".hidden _Znwm");
asm(".hidden _Znam");
asm(".hidden _ZnwmRKSt9nothrow_t");
asm(".hidden _ZnamRKSt9nothrow_t");
asm(".hidden _ZdlPv");
asm(".hidden _ZdaPv");
asm(".hidden _ZdlPvm");
asm(".hidden _ZdaPvm");
asm(".hidden _ZdlPvRKSt9nothrow_t");
asm(".hidden _ZdaPvRKSt9nothrow_t");

#endif
