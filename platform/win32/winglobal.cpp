/*
 * Serves global memory calls from one process-wide table that maps each handle to its heap block.
 * GlobalAlloc enters a block, GlobalLock turns its handle into an address, and GlobalFree drops
 * the entry. One mutex guards the table and the lock counts but not the blocks' contents, which
 * callers must synchronise themselves.
 */
#include "winglobal.h"

#include "winerror.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct Block {
  std::unique_ptr<BYTE[]> bytes;
  size_t size;
  bool movable;
  int locks = 0;
};

std::mutex& globalMutex() {
  // Never deleted, so calls made while static objects are destroyed still find a live mutex; the
  // table below does the same.
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::map<HGLOBAL, Block>& blocks() {
  static auto* table = new std::map<HGLOBAL, Block>;
  return *table;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (bytes == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::unique_ptr<BYTE[]> memory(new (std::nothrow) BYTE[bytes]);
  if (!memory) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (flags & GMEM_ZEROINIT) std::fill_n(memory.get(), bytes, BYTE{0});
  bool movable = (flags & GMEM_MOVEABLE) != 0;
  std::lock_guard<std::mutex> lock(globalMutex());
  // A movable block's handle is a number of its own; a fixed block's is its address.
  static ULONG_PTR nextHandle = 0x70000000;
  // The address must be read here, before the next line moves memory into the table.
  HGLOBAL handle = movable ? reinterpret_cast<HGLOBAL>(nextHandle += 8) : memory.get();
  blocks()[handle] = Block{std::move(memory), bytes, movable};
  return handle;
}

LPVOID GlobalLock(HGLOBAL block) {
  std::lock_guard<std::mutex> lock(globalMutex());
  auto it = blocks().find(block);
  if (it == blocks().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (it->second.movable) ++it->second.locks;
  return it->second.bytes.get();
}

BOOL GlobalUnlock(HGLOBAL block) {
  std::lock_guard<std::mutex> lock(globalMutex());
  auto it = blocks().find(block);
  if (it == blocks().end() || !it->second.movable || it->second.locks == 0) return FALSE;
  // A count of 2 drops to 1 and gives TRUE; a count of 1 drops to 0 and gives FALSE.
  return --it->second.locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL block) {
  std::lock_guard<std::mutex> lock(globalMutex());
  auto it = blocks().find(block);
  return it == blocks().end() ? 0 : it->second.size;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  std::lock_guard<std::mutex> lock(globalMutex());
  // Erasing the entry frees the bytes at once, whatever the lock count, so addresses from
  // GlobalLock end here.
  return blocks().erase(block) ? nullptr : block;
}

namespace kwin32 {

bool globalBytesFrom(const void* address, size_t& bytes) {
  auto* target = static_cast<const BYTE*>(address);
  std::lock_guard<std::mutex> lock(globalMutex());
  // Scans every block, since a movable block's key says nothing about its address.
  for (auto& entry : blocks()) {
    const BYTE* start = entry.second.bytes.get();
    // The end is exclusive: 4 bytes into a 16-byte block leaves 12, while 16 bytes in is outside
    // it.
    if (target >= start && target < start + entry.second.size) {
      bytes = static_cast<size_t>(start + entry.second.size - target);
      return true;
    }
  }
  return false;
}

bool isGlobalBlock(HGLOBAL block, bool* movable) {
  std::lock_guard<std::mutex> lock(globalMutex());
  auto it = blocks().find(block);
  if (it == blocks().end()) return false;
  if (movable) *movable = it->second.movable;
  return true;
}

}  // namespace kwin32
