// Raw image files (.klimg): a 32-byte header ("PMKL", 1, 2, the offset of the tag index), then
// tags of a 40-byte header (type, size with the header, eight parameters) and their data, closed
// by an index of every tag. All fields are little-endian.
#pragma once

#include "foundation/errorchain.h"

#include <cstdint>
#include <memory>
#include <vector>

class Stream;
class Win32FileStream;

namespace KUtils {
class RenderChannel;
}

constexpr uint32_t RI_TAG_IMAGE_SIZE = 256;
constexpr uint32_t RI_TAG_257 = 257;
constexpr uint32_t RI_TAG_3FLOAT = 258;
constexpr uint32_t RI_TAG_2FLOAT = 259;
constexpr uint32_t RI_TAG_FLOAT = 260;
constexpr uint32_t RI_TAG_INT = 261;
constexpr uint32_t RI_TAG_CHANNEL_LIST = 262;
constexpr uint32_t RI_TAG_INDEX = 263;

constexpr int RI_FILE_HEADER_SIZE = 32;
constexpr int RI_TAG_HEADER_SIZE = 40;
constexpr int RI_INDEX_ENTRY_SIZE = 44;
constexpr int RI_CHANNEL_ENTRY_SIZE = 80;
// A channel's name field, terminator included.
constexpr int RI_CHANNEL_NAME_SIZE = 64;

// Renderer channel identifiers of colour and alpha.
constexpr uint32_t RI_CHANNEL_RGB = 126;
constexpr uint32_t RI_CHANNEL_ALPHA = 125;

struct RITagHeader {
  uint32_t type = 0;
  // The whole tag, these 40 bytes included.
  uint32_t size = 0;
  uint32_t p[8] = {};
};

// A tag header with the file offset of the header (its low 32 bits).
struct RIIndexEntry {
  RITagHeader header;
  uint32_t offset = 0;
};

// The header's 32 bytes: magic, 1, 2 and the index offset.
bool riIsFileHeader(const unsigned char *bytes);
// The index offset of a 32-byte file header.
uint64_t riIndexOffset(const unsigned char *bytes);
// A tag header from its 40 bytes.
RITagHeader riTagHeader(const unsigned char *bytes);
// Bytes per element of a channel-data tag type (258 to 261); 0 for other types.
int riElementSize(uint32_t tagType);

// One channel of a rendered region, as the writers read it.
struct RIRegionChannel {
  // Element type: 1 float, 2 and 5 three floats, 3 two floats, 4 integer; others are not written.
  uint32_t elementType = 0;
  char name[RI_CHANNEL_NAME_SIZE] = {};
  uint32_t channelId = 0;
  // Copied through unchanged.
  uint32_t extra = 0;
  // width x height elements, row after row; null for a channel without data.
  const void *buffer = nullptr;
};

// A rendered region: its rectangle and its channels, by channel index.
struct RIRegion {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<RIRegionChannel> channels;
};

// What readAll hands out, tag by tag in file order; every operation returns true to go on.
class RIFileReceiver {
public:
  virtual ~RIFileReceiver() = default;
  // Every tag header, before its contents.
  virtual bool accept(const RITagHeader &header) = 0;
  virtual bool imageSize(int width, int height, float aspect) = 0;
  virtual bool channelCount(int count) = 0;
  // name is terminated within its 64 bytes.
  virtual bool channelInfo(int index, int elementType, int channelId, const char *name) = 0;
  virtual bool channelData(const void *data, int byteCount, int channelIndex, int left, int top, int width,
                           int height, int p5, int p6) = 0;
};

// Reader and writer of raw image files. One object serves one thread.
class RIFile {
public:
  RIFile();
  // Frees the stream the object made; a given stream is the caller's.
  virtual ~RIFile();

  // Starts a new file at path (made or emptied), or on stream when given (used as it is, already
  // open). The header is not written: WriteHeader.
  virtual ErrorChain Create(const char *path, Stream *stream);
  // Opens an existing file, or reads stream when given, for readInfo, the tag queries and readAll.
  virtual ErrorChain Open(const char *path, Stream *stream);
  // When writing: writes the index of every tag written (old ones too after Append and readInfo)
  // and its offset in the header. Closes the stream in every case and frees the index.
  virtual ErrorChain Close();
  // Hands every tag to receiver in file order. 0, or -1 for a file that cannot be read, a
  // malformed tag, a receiver's refusal or bytes after the last tag.
  virtual int readAll(RIFileReceiver *receiver);
  virtual ErrorChain WriteHeader();
  virtual ErrorChain writeImageSize(int width, int height, int ignored);
  virtual ErrorChain writeTag257(int a, int b, int c);
  // A data tag for each channel with a buffer, last channel first.
  virtual ErrorChain WTRegion(const RIRegion *region, int ignored, int p5, int p6);
  // A channel list of the core's render channels (null entries are left out); not indexed.
  virtual ErrorChain WTChannelInfo(const std::vector<KUtils::RenderChannel *> *channels);
  // A channel list of the region's channels, indexed.
  virtual ErrorChain WTChannelInfo(const RIRegion *region);
  // Opens an existing file (or opens stream) to add tags; readInfo then drops its index, which
  // Close writes anew with the old and the new tags.
  virtual ErrorChain Append(const char *path, Stream *stream);
  virtual int numTags();
  // Reads the index (or, without one, scans the tags, ORing the channel identifiers of data tags
  // into *channelBits when given). 0; -1 without a stream, -2 a wrong magic, -3 bytes after the
  // last tag, -4 a tag that does not end after its header, -5 no index tag at the index offset, a
  // stream's error code for a failed seek or read.
  virtual int readInfo(int *channelBits);
  // The first tag of that type at or after start; -1 when none.
  virtual int findTag(uint32_t type, int start);
  // The first channel-data tag after index; -1 when none.
  virtual int nextChannelTag(int index);
  // Null out of range.
  virtual const RIIndexEntry *getTag(int index);
  // The tag's size less its header; -1 out of range, without a stream, or for a tag that runs
  // past the end of the file.
  virtual int getTagDataSize(int index);
  // Reads the tag's data into buffer (getTagDataSize bytes). 0; -1 out of range, -2 a failed
  // seek, -3 a failed or short read.
  virtual int readTagData(int index, void *buffer);
  // Data tags: width x height elements of buffer.
  virtual ErrorChain WT3Float(const void *buffer, int channelId, int left, int top, int width, int height, int p5,
                              int p6, int channelIndex);
  virtual ErrorChain WT2Float(const void *buffer, int channelId, int left, int top, int width, int height, int p5,
                              int p6, int channelIndex);
  virtual ErrorChain WTFloat(const void *buffer, int channelId, int left, int top, int width, int height, int p5,
                             int p6, int channelIndex);
  virtual ErrorChain WTInt(const void *buffer, int channelId, int left, int top, int width, int height, int p5,
                           int p6, int channelIndex);
  // The data tag of the element type; success without writing for a type that has none.
  virtual ErrorChain WTChan(const void *buffer, int ignored, int channelIndex, const char *name, int channelId,
                            int elementType, int left, int top, int width, int height, int p5, int p6);

  // The code of the last data tag's newest error record, 0 after success.
  int lastError() const { return lastError_; }

private:
  // Starts the file on stream or on an own file stream that open opens; the failure's chain names
  // place.
  ErrorChain begin(const char *place, const char *path, Stream *stream, bool write,
                   int (*open)(Win32FileStream &, const char *));
  ErrorChain WriteTagHeader(uint32_t type, uint32_t dataSize, const uint32_t (&p)[8]);
  ErrorChain writeData(const char *place, uint32_t type, const void *buffer, int channelId, int left, int top,
                       int width, int height, int p5, int p6, int channelIndex);
  // The channel list entry's 80 bytes.
  static void channelEntry(unsigned char *out, uint32_t index, uint32_t elementType, uint32_t channelId,
                           uint32_t extra, const char *name);
  int readIndex(uint64_t offset);
  int scanTags(int *channelBits);
  // Closes the stream and answers code.
  int fail(int code);

  Stream *stream_ = nullptr;
  std::unique_ptr<Win32FileStream> ownStream_;
  int lastError_ = 0;
  bool writing_ = false;
  std::vector<RIIndexEntry> index_;
};
