/*
 * Writes and reads a container of tags: a file header, then tags, each a header with type, total
 * size and eight parameters followed by data. A writer goes through Create, WriteHeader and the
 * tag methods to Close, which appends an index of the tags and stores its offset in the file
 * header. A reader calls Open and then either readInfo, which fills index_ for the lookup methods,
 * or readAll, which streams the tags to a receiver without the index. The methods share stream_,
 * null while nothing is open, which points to the caller's stream or to ownStream_.
 */
#include "rifile.h"

#include "foundation/win32filestream.h"
#include "sobrane/renderchannel.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr unsigned char magic[4] = {'P', 'M', 'K', 'L'};

void put32(unsigned char *out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put64(unsigned char *out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t get32(const unsigned char *in) {
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// Fills 4 + 4 + 8 * 4 = 40 bytes. riTagHeader reads the same layout back, so the two must change
// together.
void putTagHeader(unsigned char *out, const RITagHeader &h) {
  put32(out, h.type);
  put32(out + 4, h.size);
  for (int i = 0; i < 8; ++i) put32(out + 8 + 4 * i, h.p[i]);
}

// Every byte written and no error reported; a stream that takes fewer bytes than it is given
// has not written the file.
bool writeFully(Stream &stream, const void *data, uint64_t count) {
  const auto *bytes = static_cast<const unsigned char *>(data);
  while (count > 0) {
    // A stream takes its count as an int, so large buffers go in pieces of at most 1 GiB: 2.5 GiB
    // takes three calls. A count of 0 makes no call and succeeds.
    const int chunk = static_cast<int>(std::min<uint64_t>(count, 1u << 30));
    int done = 0;
    if (stream.write(bytes, chunk, &done) != 0 || done != chunk) return false;
    bytes += chunk;
    count -= static_cast<uint64_t>(chunk);
  }
  return true;
}

// 0 when every byte was read, else the stream's code (-1 for a short read without one).
int readFully(Stream &stream, void *data, uint64_t count) {
  auto *bytes = static_cast<unsigned char *>(data);
  while (count > 0) {
    const int chunk = static_cast<int>(std::min<uint64_t>(count, 1u << 30));
    int done = 0;
    const int result = stream.read(bytes, chunk, &done);
    if (result != 0) return result;
    if (done != chunk) return -1;
    bytes += chunk;
    count -= static_cast<uint64_t>(chunk);
  }
  return 0;
}

int openForWriting(Win32FileStream &file, const char *path) { return file.openWrite(path, 0); }

int openForReading(Win32FileStream &file, const char *path) {
  return file.openFile(path, GENERIC_READ, FILE_SHARE_READ, 0);
}

// Appending needs read access too, because readInfo has to read the existing tags before new ones
// are added.
int openForAppending(Win32FileStream &file, const char *path) {
  return file.openFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0);
}

} // namespace

bool riIsFileHeader(const unsigned char *bytes) { return std::memcmp(bytes, magic, 4) == 0; }

uint64_t riIndexOffset(const unsigned char *bytes) { return get32(bytes + 12) | uint64_t(get32(bytes + 16)) << 32; }

RITagHeader riTagHeader(const unsigned char *bytes) {
  RITagHeader h;
  h.type = get32(bytes);
  h.size = get32(bytes + 4);
  for (int i = 0; i < 8; ++i) h.p[i] = get32(bytes + 8 + 4 * i);
  return h;
}

// The 0 for other types also serves as the test for pixel data in scanTags, nextChannelTag and
// readAll, so a type added here is taken up by those as well.
int riElementSize(uint32_t tagType) {
  switch (tagType) {
  case RI_TAG_3FLOAT: return 12;
  case RI_TAG_2FLOAT: return 8;
  case RI_TAG_FLOAT:
  case RI_TAG_INT: return 4;
  default: return 0;
  }
}

RIFile::RIFile() = default;

RIFile::~RIFile() = default;

// Closes and forgets the stream, then hands the code back for the caller to return. stream_ must
// not be null here.
int RIFile::fail(int code) {
  stream_->close();
  stream_ = nullptr;
  return code;
}

ErrorChain RIFile::begin(const char *place, const char *path, Stream *stream, bool write,
                         int (*open)(Win32FileStream &, const char *)) {
  ownStream_.reset();
  stream_ = nullptr;
  writing_ = write;
  index_.clear();
  int code = 0;
  if (stream == nullptr) {
    ownStream_ = std::make_unique<Win32FileStream>();
    code = path != nullptr ? open(*ownStream_, path) : -1;
    stream = ownStream_.get();
  } else if (open == openForAppending) {
    // Only appending opens the caller's stream; Create and Open take it as it stands. It stays the
    // caller's object, though Close and fail close it.
    code = stream->open();
  }
  if (code != 0) return ErrorChain(place, code, "Error creating file \"%s\" (%i)", path ? path : "", code);
  stream_ = stream;
  return {};
}

ErrorChain RIFile::Create(const char *path, Stream *stream) {
  return begin("RIFile::Create", path, stream, true, openForWriting);
}

ErrorChain RIFile::Open(const char *path, Stream *stream) {
  return begin("RIFile::Open", path, stream, false, openForReading);
}

// Opens only. readInfo must follow before a tag is written: it loads the existing tags into
// index_, cuts the old index off the file and leaves the stream where new tags belong. Without it
// Close would write an index of the new tags alone.
ErrorChain RIFile::Append(const char *path, Stream *stream) {
  return begin("RIFile::Append", path, stream, true, openForAppending);
}

ErrorChain RIFile::WriteHeader() {
  if (stream_ == nullptr) return ErrorChain("RIFile::WriteHeader", -1, "No file stream");
  // The zeros include the index offset at byte 12. readInfo takes a zero there as a file without
  // an index and scans the tags, which is how it reads a file whose Close never ran.
  unsigned char bytes[RI_FILE_HEADER_SIZE] = {};
  std::memcpy(bytes, magic, 4);
  put32(bytes + 4, 1);
  put32(bytes + 8, 2);
  if (!writeFully(*stream_, bytes, sizeof bytes)) return ErrorChain("RIFile::WriteHeader", -1, "Error writing to stream.");
  return {};
}

// dataSize counts the bytes that the caller must write next; the stored size adds the header. A 4
// x 2 region of three floats has 4 * 2 * 12 = 96 bytes of data and a size of 136, and readers step
// to the next tag by that size.
ErrorChain RIFile::WriteTagHeader(uint32_t type, uint32_t dataSize, const uint32_t (&p)[8]) {
  if (stream_ == nullptr) return ErrorChain("RIFile::WriteTagHeader", -1, "No file stream");
  RIIndexEntry entry;
  entry.header.type = type;
  entry.header.size = dataSize + RI_TAG_HEADER_SIZE;
  std::copy(std::begin(p), std::end(p), entry.header.p);
  entry.offset = static_cast<uint32_t>(stream_->tell());
  unsigned char bytes[RI_TAG_HEADER_SIZE];
  putTagHeader(bytes, entry.header);
  if (!writeFully(*stream_, bytes, sizeof bytes))
    return ErrorChain("RIFile::WriteTagHeader", -1, "Error writing to stream.");
  index_.push_back(entry);
  return {};
}

ErrorChain RIFile::writeImageSize(int width, int height, int) {
  return WriteTagHeader(RI_TAG_IMAGE_SIZE, 0, {uint32_t(width), uint32_t(height)});
}

ErrorChain RIFile::writeTag257(int a, int b, int c) {
  return WriteTagHeader(RI_TAG_257, 0, {uint32_t(a), uint32_t(b), uint32_t(c)});
}

ErrorChain RIFile::writeData(const char *place, uint32_t type, const void *buffer, int channelId, int left, int top,
                             int width, int height, int p5, int p6, int channelIndex) {
  ErrorChain chain = [&]() -> ErrorChain {
    if (stream_ == nullptr) return ErrorChain(place, -1, "No file stream");
    if (buffer == nullptr) return ErrorChain(place, -1, "No data buffer.");
    const uint64_t bytes = uint64_t(riElementSize(type)) * uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
    // The tag's size is a 32-bit field.
    if (width < 0 || height < 0 || bytes > UINT32_MAX - RI_TAG_HEADER_SIZE)
      return ErrorChain(place, -1, "Bad region size %i x %i.", width, height);
    // p[0] is the channel, p[1] to p[4] the region and p[7] the channel index. KLImgIO and readAll
    // pick the parameters by these positions.
    ErrorChain header = WriteTagHeader(type, static_cast<uint32_t>(bytes),
                                       {uint32_t(channelId), uint32_t(left), uint32_t(top), uint32_t(width),
                                        uint32_t(height), uint32_t(p5), uint32_t(p6), uint32_t(channelIndex)});
    if (!header.isEmpty()) {
      header.add(place, -1, "Error writing tag header.");
      return header;
    }
    if (!writeFully(*stream_, buffer, bytes)) return ErrorChain(place, -1, "Error writing data buffer.");
    return {};
  }();
  lastError_ = chain.getCode(0);
  return chain;
}

ErrorChain RIFile::WT3Float(const void *buffer, int channelId, int left, int top, int width, int height, int p5,
                            int p6, int channelIndex) {
  return writeData("RIFile::WT3Float", RI_TAG_3FLOAT, buffer, channelId, left, top, width, height, p5, p6,
                   channelIndex);
}

ErrorChain RIFile::WT2Float(const void *buffer, int channelId, int left, int top, int width, int height, int p5,
                            int p6, int channelIndex) {
  return writeData("RIFile::WT2Float", RI_TAG_2FLOAT, buffer, channelId, left, top, width, height, p5, p6,
                   channelIndex);
}

ErrorChain RIFile::WTFloat(const void *buffer, int channelId, int left, int top, int width, int height, int p5,
                           int p6, int channelIndex) {
  return writeData("RIFile::WTFloat", RI_TAG_FLOAT, buffer, channelId, left, top, width, height, p5, p6,
                   channelIndex);
}

ErrorChain RIFile::WTInt(const void *buffer, int channelId, int left, int top, int width, int height, int p5, int p6,
                         int channelIndex) {
  return writeData("RIFile::WTInt", RI_TAG_INT, buffer, channelId, left, top, width, height, p5, p6, channelIndex);
}

ErrorChain RIFile::WTChan(const void *buffer, int, int channelIndex, const char *, int channelId, int elementType,
                          int left, int top, int width, int height, int p5, int p6) {
  if (stream_ == nullptr) return ErrorChain("RIFile::WTChan", -1, "No file stream");
  if (buffer == nullptr) return ErrorChain("RIFile::WTChan", -1, "No buffer channel.");
  // The element type picks the tag and with it the bytes for each element; 2 and 5 both mean three
  // floats. Types outside 1 to 5 write nothing and still count as success, so a region that holds
  // such a channel is not stopped by it.
  switch (elementType) {
  case 1: return WTFloat(buffer, channelId, left, top, width, height, p5, p6, channelIndex);
  case 2:
  case 5: return WT3Float(buffer, channelId, left, top, width, height, p5, p6, channelIndex);
  case 3: return WT2Float(buffer, channelId, left, top, width, height, p5, p6, channelIndex);
  case 4: return WTInt(buffer, channelId, left, top, width, height, p5, p6, channelIndex);
  default: return {};
  }
}

ErrorChain RIFile::WTRegion(const RIRegion *region, int, int p5, int p6) {
  if (stream_ == nullptr) return ErrorChain("RIFile::WTRegion", -1, "No file stream");
  if (region == nullptr) return ErrorChain("RIFile::WTRegion", -1, "No region data.");
  // The last channel is written first, yet each tag carries its index i, which ties it to the
  // entry of the same index in the channel list. The signed counter lets an empty region end at
  // once, starting from -1.
  for (int i = static_cast<int>(region->channels.size()) - 1; i >= 0; --i) {
    const RIRegionChannel &channel = region->channels[static_cast<size_t>(i)];
    // Skipped channels keep their index: if channel 1 of 3 has no buffer, the tags carry 2 and 0.
    if (channel.buffer == nullptr) continue;
    ErrorChain chain = WTChan(channel.buffer, 0, i, channel.name, static_cast<int>(channel.channelId),
                              static_cast<int>(channel.elementType), region->left, region->top, region->width,
                              region->height, p5, p6);
    if (!chain.isEmpty()) {
      // The file is finished after a failure, and the caller must open anew to go on. Only the
      // write error is returned; what Close reports is dropped.
      Close();
      chain.add("RIFile::WTRegion", -1, "Error writing channel buffer.");
      return chain;
    }
  }
  return {};
}

void RIFile::channelEntry(unsigned char *out, uint32_t index, uint32_t elementType, uint32_t channelId,
                          uint32_t extra, const char *name) {
  std::memset(out, 0, RI_CHANNEL_ENTRY_SIZE);
  put32(out, index);
  put32(out + 4, elementType);
  put32(out + 8, channelId);
  put32(out + 12, extra);
  if (name != nullptr) std::memcpy(out + 16, name, strnlen(name, RI_CHANNEL_NAME_SIZE - 1));
}

ErrorChain RIFile::WTChannelInfo(const std::vector<KUtils::RenderChannel *> *channels) {
  if (stream_ == nullptr) return ErrorChain("RIFile::WTChannelInfo", -1, "No file stream");
  if (channels == nullptr) return ErrorChain("RIFile::WTChannelInfo", -1, "No channel list.");
  // Null channels are left out of the count and of the entries, but an entry keeps its place in
  // the vector as index: for A, null, B the count is 2 and the indexes are 0 and 2.
  const auto count = static_cast<uint32_t>(std::count_if(channels->begin(), channels->end(),
                                                         [](KUtils::RenderChannel *c) { return c != nullptr; }));
  RITagHeader header;
  header.type = RI_TAG_CHANNEL_LIST;
  header.size = RI_TAG_HEADER_SIZE + count * RI_CHANNEL_ENTRY_SIZE;
  header.p[0] = count;
  header.p[1] = RI_CHANNEL_ENTRY_SIZE;
  unsigned char bytes[RI_TAG_HEADER_SIZE];
  putTagHeader(bytes, header);
  if (!writeFully(*stream_, bytes, sizeof bytes))
    return ErrorChain("RIFile::WTChannelInfo", -1, "Error writing tag header.");
  for (size_t i = 0; i < channels->size(); ++i) {
    KUtils::RenderChannel *channel = (*channels)[i];
    if (channel == nullptr) continue;
    unsigned char entry[RI_CHANNEL_ENTRY_SIZE];
    channelEntry(entry, static_cast<uint32_t>(i), static_cast<uint32_t>(channel->getValueType()),
                 static_cast<uint32_t>(channel->getChannelId()), static_cast<uint32_t>(channel->getKind()),
                 channel->getName());
    if (!writeFully(*stream_, entry, sizeof entry))
      return ErrorChain("RIFile::WTChannelInfo", -1, "Error writing channel %i", static_cast<int>(i));
  }
  return {};
}

ErrorChain RIFile::WTChannelInfo(const RIRegion *region) {
  if (stream_ == nullptr) return ErrorChain("RIFile::WTChannelInfo", -1, "No file stream");
  if (region == nullptr) return ErrorChain("RIFile::WTChannelInfo", -1, "No region data.");
  const auto count = static_cast<uint32_t>(region->channels.size());
  ErrorChain header = WriteTagHeader(RI_TAG_CHANNEL_LIST, count * RI_CHANNEL_ENTRY_SIZE, {count, RI_CHANNEL_ENTRY_SIZE});
  if (!header.isEmpty()) {
    header.add("RIFile::WTChannelInfo", -1, "Error writing tag header.");
    return header;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const RIRegionChannel &channel = region->channels[i];
    unsigned char entry[RI_CHANNEL_ENTRY_SIZE];
    channelEntry(entry, i, channel.elementType, channel.channelId, channel.extra, channel.name);
    if (!writeFully(*stream_, entry, sizeof entry))
      return ErrorChain("RIFile::WTChannelInfo", -1, "Error writing info for channel %i.", static_cast<int>(i));
  }
  return {};
}

ErrorChain RIFile::Close() {
  if (stream_ == nullptr) return ErrorChain("RIFile::Close", -1, "No file stream.\n");
  ErrorChain chain;
  if (writing_) {
    // Position and count are both taken before WriteTagHeader, which moves the stream and adds the
    // index tag itself to index_. So position is the start of the index tag, and count leaves that
    // tag out.
    const int64_t position = stream_->tell();
    const auto count = static_cast<uint32_t>(index_.size());
    chain = WriteTagHeader(RI_TAG_INDEX, count * RI_INDEX_ENTRY_SIZE, {count});
    if (chain.isEmpty()) {
      std::vector<unsigned char> entries(size_t(count) * RI_INDEX_ENTRY_SIZE);
      for (uint32_t i = 0; i < count; ++i) {
        putTagHeader(&entries[size_t(i) * RI_INDEX_ENTRY_SIZE], index_[i].header);
        put32(&entries[size_t(i) * RI_INDEX_ENTRY_SIZE + RI_TAG_HEADER_SIZE], index_[i].offset);
      }
      // The offset goes into the file header last, after the entries: in a file begun by
      // WriteHeader, a failure before that leaves the zero in place, and readers scan the tags.
      unsigned char offset[8];
      put64(offset, static_cast<uint64_t>(position));
      if (!writeFully(*stream_, entries.data(), entries.size()))
        chain.add("RIFile::Close", -1, "Error writing info tags buffer.");
      else if (stream_->seek(12) != 0)
        chain.add("RIFile::Close", -1, "Error seeking for info tags offset.");
      else if (!writeFully(*stream_, offset, sizeof offset))
        chain.add("RIFile::Close", -1, "Error writing info tags offset.");
    }
  }
  if (stream_->close() != 0) chain.add("RIFile::Close", -1, "Error closing stream.");
  stream_ = nullptr;
  writing_ = false;
  index_.clear();
  return chain;
}

int RIFile::numTags() { return static_cast<int>(index_.size()); }

// Fills index_ from the file's index or by a scan. Returns 0 on success, -1 without a stream or on
// a short read, -2 for a wrong file header, -3 for a scan that stops before a clean end, -4 for a
// tag that cannot be stepped over and -5 when the index offset leads to another tag. Stream errors
// in the header or index keep the stream's own code.
int RIFile::readInfo(int *channelBits) {
  if (stream_ == nullptr) return -1;
  unsigned char header[RI_FILE_HEADER_SIZE];
  int result = stream_->seek(0);
  if (result == 0) result = readFully(*stream_, header, sizeof header);
  if (result != 0) return fail(result);
  if (!riIsFileHeader(header)) return fail(-2);
  index_.clear();
  const uint64_t offset = riIndexOffset(header);
  // channelBits is filled only by the scan; with an index it keeps the caller's value.
  return (offset & 0xFFFFFFFFu) != 0 ? readIndex(offset) : scanTags(channelBits);
}

int RIFile::readIndex(uint64_t offset) {
  unsigned char bytes[RI_TAG_HEADER_SIZE];
  if (offset > uint64_t(INT64_MAX)) return -1;
  int result = stream_->seek(static_cast<int64_t>(offset));
  if (result == 0) result = readFully(*stream_, bytes, sizeof bytes);
  if (result != 0) return result;
  const RITagHeader indexTag = riTagHeader(bytes);
  if (indexTag.type != RI_TAG_INDEX) return -5;
  // Never more entries than the file holds after the index tag's header.
  const int64_t size = stream_->getSize();
  // With 40-byte headers and 44-byte entries, an index tag at 800 in a file of 1000 bytes has room
  // for (1000 - 800 - 40) / 44 = 3 entries, so a larger number in the tag is cut to 3.
  const uint64_t room = size > int64_t(offset) + RI_TAG_HEADER_SIZE ? uint64_t(size) - offset - RI_TAG_HEADER_SIZE : 0;
  const uint64_t count = std::min<uint64_t>(indexTag.p[0], room / RI_INDEX_ENTRY_SIZE);
  index_.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    unsigned char entry[RI_INDEX_ENTRY_SIZE];
    if (readFully(*stream_, entry, sizeof entry) != 0) break;
    index_.push_back({riTagHeader(entry), get32(entry + RI_TAG_HEADER_SIZE)});
  }
  if (writing_) {
    // When appending, the old index is cut off, so new tags start where it stood; Close writes a
    // new one with old and new tags together.
    result = stream_->seek(static_cast<int64_t>(offset));
    if (result == 0) result = stream_->truncate();
    if (result != 0) return result;
  }
  return 0;
}

int RIFile::scanTags(int *channelBits) {
  if (channelBits != nullptr) *channelBits = 0;
  int64_t position = RI_FILE_HEADER_SIZE;
  for (;;) {
    unsigned char bytes[RI_TAG_HEADER_SIZE];
    int done = 0;
    if (stream_->read(bytes, sizeof bytes, &done) != 0 || done == 0) break;
    // Bytes after the last tag that make no header.
    if (done != RI_TAG_HEADER_SIZE) return fail(-3);
    const RITagHeader header = riTagHeader(bytes);
    index_.push_back({header, static_cast<uint32_t>(position)});
    if (channelBits != nullptr && riElementSize(header.type) != 0) *channelBits |= static_cast<int>(header.p[0]);
    // A tag must end after its header, or the scan would never move on.
    if (header.size < RI_TAG_HEADER_SIZE) return fail(-4);
    position += header.size;
    if (stream_->seek(position) != 0) return fail(-4);
  }
  // The loop also leaves on a failed read; only the stream's end makes the scan complete.
  if (!stream_->isEnd()) return fail(-3);
  return 0;
}

int RIFile::findTag(uint32_t type, int start) {
  if (start < 0) return -1;
  for (size_t i = static_cast<size_t>(start); i < index_.size(); ++i)
    if (index_[i].header.type == type) return static_cast<int>(i);
  return -1;
}

// Looks behind index, whereas findTag includes its start: -1 begins at entry 0, and 4 goes on at
// entry 5. The result can be passed back in as it is.
int RIFile::nextChannelTag(int index) {
  for (size_t i = static_cast<size_t>(std::max(index + 1, 0)); i < index_.size(); ++i)
    if (riElementSize(index_[i].header.type) != 0) return static_cast<int>(i);
  return -1;
}

// The pointer leads into index_ and lasts only until the next tag is written, readInfo runs or
// Close clears the list.
const RIIndexEntry *RIFile::getTag(int index) {
  if (index < 0 || static_cast<size_t>(index) >= index_.size()) return nullptr;
  return &index_[static_cast<size_t>(index)];
}

int RIFile::getTagDataSize(int index) {
  // The test against the header size must come before the subtraction: a size of 10 would wrap to
  // 10 - 40 = 4294967266. A tag without data, such as the image size, gives 0, not an error.
  const RIIndexEntry *entry = getTag(index);
  // Callers size their buffers by the answer: never more than the file holds.
  if (entry == nullptr || stream_ == nullptr || entry->header.size < RI_TAG_HEADER_SIZE ||
      entry->header.size - RI_TAG_HEADER_SIZE > uint32_t(INT_MAX) ||
      int64_t(entry->offset) + entry->header.size > stream_->getSize())
    return -1;
  return static_cast<int>(entry->header.size - RI_TAG_HEADER_SIZE);
}

// buffer must have room for getTagDataSize(index) bytes.
int RIFile::readTagData(int index, void *buffer) {
  const RIIndexEntry *entry = getTag(index);
  if (entry == nullptr) return -1;
  const int size = getTagDataSize(index);
  if (size < 0) return -3;
  if (stream_->seek(int64_t(entry->offset) + RI_TAG_HEADER_SIZE) != 0) return -2;
  return readFully(*stream_, buffer, static_cast<uint64_t>(size)) != 0 ? -3 : 0;
}

// Reads from the file's start with index_ neither used nor changed. The receiver gets each tag's
// header through accept and then what the tag holds, and stops the walk with -1 by returning
// false. A failure leaves the stream open, unlike one in scanTags.
int RIFile::readAll(RIFileReceiver *receiver) {
  if (stream_ == nullptr || !stream_->isOpen() || receiver == nullptr) return -1;
  unsigned char header[RI_FILE_HEADER_SIZE];
  if (stream_->seek(0) != 0 || readFully(*stream_, header, sizeof header) != 0 || !riIsFileHeader(header)) return -1;
  const int64_t fileSize = stream_->getSize();
  int64_t position = RI_FILE_HEADER_SIZE;
  std::vector<unsigned char> data;
  for (;;) {
    unsigned char bytes[RI_TAG_HEADER_SIZE];
    int done = 0;
    if (stream_->read(bytes, sizeof bytes, &done) != 0 || done == 0) break;
    if (done != RI_TAG_HEADER_SIZE) return -1;
    const RITagHeader tag = riTagHeader(bytes);
    if (!receiver->accept(tag) || tag.size < RI_TAG_HEADER_SIZE) return -1;
    // Fixed before any data is read, so the seek at the end of the loop finds the next tag however
    // much of this one was read.
    const int64_t dataEnd = position + tag.size;
    if (tag.type == RI_TAG_IMAGE_SIZE) {
      if (!receiver->imageSize(static_cast<int>(tag.p[0]), static_cast<int>(tag.p[1]), 1.0f)) return -1;
    } else if (tag.type == RI_TAG_CHANNEL_LIST && tag.p[1] == RI_CHANNEL_ENTRY_SIZE) {
      // Only the entries that lie in the tag.
      const uint32_t count = std::min<uint32_t>(tag.p[0], (tag.size - RI_TAG_HEADER_SIZE) / RI_CHANNEL_ENTRY_SIZE);
      if (!receiver->channelCount(static_cast<int>(count))) return -1;
      for (uint32_t i = 0; i < count; ++i) {
        unsigned char entry[RI_CHANNEL_ENTRY_SIZE];
        // A short read ends at the stream's end, where every later entry would be short too; after a
        // failed read nothing further can be read.
        if (readFully(*stream_, entry, sizeof entry) != 0) break;
        char name[RI_CHANNEL_NAME_SIZE];
        std::memcpy(name, entry + 16, sizeof name);
        name[RI_CHANNEL_NAME_SIZE - 1] = '\0';
        if (!receiver->channelInfo(static_cast<int>(get32(entry)), static_cast<int>(get32(entry + 4)),
                                   static_cast<int>(get32(entry + 8)), name))
          return -1;
      }
    } else if (const int elementSize = riElementSize(tag.type); elementSize != 0) {
      const uint64_t bytesNeeded = uint64_t(elementSize) * tag.p[3] * tag.p[4];
      // The data must lie in its tag and in the file before anything is allocated for it.
      if (bytesNeeded > tag.size - RI_TAG_HEADER_SIZE || bytesNeeded > uint64_t(INT_MAX) ||
          int64_t(bytesNeeded) > fileSize - position - RI_TAG_HEADER_SIZE)
        return -1;
      // One buffer serves all tags, so the receiver must copy what it wants to keep beyond the
      // call.
      data.resize(bytesNeeded);
      if (readFully(*stream_, data.data(), bytesNeeded) != 0) return -1;
      // p[7], the channel index, goes ahead of the region. The channel id in p[0] is not passed;
      // the receiver has seen it in accept.
      if (!receiver->channelData(data.data(), static_cast<int>(bytesNeeded), static_cast<int>(tag.p[7]),
                                 static_cast<int>(tag.p[1]), static_cast<int>(tag.p[2]), static_cast<int>(tag.p[3]),
                                 static_cast<int>(tag.p[4]), static_cast<int>(tag.p[5]), static_cast<int>(tag.p[6])))
        return -1;
    }
    position = dataEnd;
    if (stream_->seek(position) != 0) return -1;
  }
  return stream_->isEnd() ? 0 : -1;
}
