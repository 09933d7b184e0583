// Allocation failures on demand, for death tests (a forked child): the process's address space is
// capped a little above what it uses. Not under the sanitizers, whose heaps need room of their own.
#pragma once

#include <cstddef>

// Caps the address space at its current size plus slack bytes; the process exits with 2 when it
// cannot.
void capAddressSpace(size_t slack);
// Caps the address space 1 MiB above its current size and fills it, with mapped blocks and then
// heap blocks of falling sizes, so that the next allocation of any size fails.
void exhaustMemory();
