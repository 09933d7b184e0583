// The program's allocator and the heap statistics of its failure report.
//
// memory.cpp replaces the global operator new/delete (all plain, array, sized and nothrow forms)
// with a pair over malloc/free whose throwing form is programNew. The replacements are hidden
// symbols: linked into a shared library they bind inside it and never replace a host process's
// own allocator. Under AddressSanitizer the replacement is left out (see memory.cpp) and
// programNew is reached only by direct calls.
#pragma once

#include <cstddef>

// malloc(size), or on failure: writes "[operator new] failed (size is %i)\n" to the debugger
// output, measures the heap (getHeapSize, then getFreeHeapMemory with its trace lines) and throws
// the text "Memory allocation failure; %u bytes requested; %u bytes already in heap; %u bytes free
// heap space." (plus " Heap is reported damaged.\n" when _heapchk fails) as a const char*, kept
// in a per-thread buffer until the thread's next failure. Never returns null.
void* programNew(size_t size);
// free(block); null is ignored.
void programDelete(void* block) noexcept;

// Total bytes of the used heap entries; writes "[getAllocatedMemory] ..." trace lines.
size_t getAllocatedMemory();
// Total bytes of all heap entries, used and free; writes nothing.
size_t getHeapSize();
// Total bytes of the free heap entries; writes "[getFreeHeapMemory] ..." trace lines.
size_t getFreeHeapMemory();
