/*
 * Loads a package into one memory block and answers requests for its entries from there. open
 * reads the bytes, checks the magic words and lets walkEntries fill the index; readEntry later
 * uses the offsets in that index to find the compressed data in the block. The two have different
 * lifetimes: close drops the block but keeps the index, so names can still be looked up while
 * reading fails.
 */
#include "installer/installpackage.h"

#include "installer/installutils.h"

#include "foundation/win32filestream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace {

// Deflate turns at most 258 bytes into one 2-bit code, so no stream inflates to more than about
// 1032 times its stored size.
constexpr uint64_t largestInflateRatio = 1032;

}  // namespace

int InstallPackage::fail(int code) {
  bytes.reset();
  size = 0;
  records.clear();
  return code;
}

int InstallPackage::open(const char* path, int64_t offset) {
  records.clear();
  bytes.reset();
  size = 0;
  Win32FileStream file;
  if (file.openFile(path, GENERIC_READ, FILE_SHARE_READ, 0) != 0) return cannotOpen;
  const int64_t length = file.getSize() - offset;
  if (offset < 0 || length < packageHeaderSize) return fail(damaged);
  bytes.reset(new (std::nothrow) unsigned char[static_cast<size_t>(length)]);
  if (!bytes) return fail(readFailed);
  if (file.seek(offset) != 0) return fail(seekFailed);
  for (int64_t at = 0; at < length;) {
    int got = 0;
    const int asked = static_cast<int>(std::min<int64_t>(length - at, INT_MAX));
    // A read of zero bytes counts as a failure, since at would not advance and the loop would not
    // end.
    if (file.read(bytes.get() + at, asked, &got) != 0 || got <= 0) return fail(readFailed);
    at += got;
  }
  file.close();
  size = length;
  // The results for the three words are consecutive, -5, -6 and -7, so a mismatch in word i gives
  // -5 - i; renumbering them breaks this.
  for (int i = 0; i < 3; ++i)
    if (readWord(bytes.get() + 4 * i) != packageMagic[i]) return fail(firstMagicDiffers - i);
  return walkEntries();
}

int InstallPackage::walkEntries() {
  for (int64_t at = packageHeaderSize;;) {
    if (at + packageEntryHeaderSize > size) return fail(damaged);
    const unsigned char* raw = bytes.get() + at;
    PackageIndexRecord record;
    record.offset = at;
    record.header.kind = readWord(raw);
    if (record.header.kind == packageEndKind) return 0;
    if (record.header.kind != packageEntryKind) return fail(unknownKind);
    record.header.contentSize = readWord(raw + 4);
    record.header.storedSize = readWord(raw + 8);
    const unsigned char* name = raw + 332;
    // findEntry compares names with strcmp, which needs the NUL inside the field.
    if (std::memchr(name, '\0', sizeof(record.header.name)) == nullptr) return fail(damaged);
    std::memcpy(record.header.name, name, sizeof(record.header.name));
    // Computed in 64 bits, so a large stored size cannot wrap round and pass the check below. An
    // entry at 64 with 100 stored bytes puts the next header at 64 + 608 + 100 = 772.
    const int64_t next = at + packageEntryHeaderSize + record.header.storedSize;
    if (next > size) return fail(damaged);
    records.push_back(record);
    at = next;
  }
}

int InstallPackage::findEntry(const char* name) const {
  for (int i = static_cast<int>(records.size()) - 1; i >= 0; --i)
    if (std::strcmp(records[static_cast<size_t>(i)].header.name, name) == 0) return i;
  return -1;
}

int InstallPackage::readEntry(int index, size_t* entrySize, std::unique_ptr<char[]>* data) const {
  *entrySize = 0;
  data->reset();
  if (!bytes || index < 0 || index >= static_cast<int>(records.size())) return -1;
  const PackageIndexRecord& record = records[static_cast<size_t>(index)];
  const uint64_t stored = record.header.storedSize;
  const uint64_t capacity = uint64_t{record.header.contentSize} + 1024;
  // Checked before allocating, so a false content size cannot ask for a huge block: 10 stored
  // bytes allow at most 10320.
  if (record.header.contentSize > stored * largestInflateRatio) return -1;
  // One byte beyond the inflate capacity holds the NUL even when the output fills it.
  std::unique_ptr<char[]> block(new (std::nothrow) char[capacity + 1]);
  if (!block) return -1;
  // uncompress takes the capacity in this variable and replaces it with the length it produced.
  uLongf length = static_cast<uLongf>(capacity);
  if (uncompress(reinterpret_cast<Bytef*>(block.get()), &length, bytes.get() + record.offset + packageEntryHeaderSize,
                 static_cast<uLong>(stored)) != Z_OK)
    return -1;
  block[length] = '\0';
  *entrySize = length;
  *data = std::move(block);
  return 0;
}

int InstallPackage::readEntryByName(const char* name, size_t* entrySize, std::unique_ptr<char[]>* data) const {
  *entrySize = 0;
  data->reset();
  int index = findEntry(name);
  return index < 0 ? -1 : readEntry(index, entrySize, data);
}

int InstallPackage::close() {
  bytes.reset();
  size = 0;
  return 0;
}
