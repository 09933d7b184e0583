// Global memory blocks (GlobalAlloc), as the clipboard and in-memory dialog templates use them.
// A movable block's handle is not its address: GlobalLock gives the address.
#pragma once

#include "wintypes.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Null for a size of 0 or when memory runs out.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address (the lock count grows for a movable block); null for an unknown handle.
LPVOID GlobalLock(HGLOBAL block);
// FALSE once the lock count of a movable block is back at 0.
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);
// Null on success, the handle for an unknown one.
HGLOBAL GlobalFree(HGLOBAL block);

namespace kwin32 {

// The bytes from address to the end of the global block that holds it; false when no block does.
bool globalBytesFrom(const void* address, size_t& bytes);
// Whether the handle is a live block, and whether it is movable.
bool isGlobalBlock(HGLOBAL block, bool* movable);

}  // namespace kwin32
