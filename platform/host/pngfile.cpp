#include "host/pngfile.h"

#include "host/hostthreads.h"
#include "host/largearray.h"
#include "winpath.h"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <vector>

namespace {

// Deflate cannot expand data by more than this factor; a header that claims more raw bytes
// (rows as the file stores them, before any expansion) than its file can hold is corrupt.
constexpr long long kMaxDeflateRatio = 1032;

// libpng reports through these instead of printing: errors end the call (the setjmp below
// returns), warnings are of no use to a bitmap reader.
void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// Below this many rows a thread costs more than it saves.
constexpr size_t minRowsPerThread = 64;

// Clamps to [0, 1]; NaN becomes 0.
float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The libpng calls of a write. It keeps no C++ objects in scope, so a longjmp out of libpng
// skips no destructor.
bool encode(FILE *file, png_uint_32 width, png_uint_32 height, int depth, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, depth, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

struct Header {
  png_uint_32 width = 0, height = 0;
  int depth = 0;
  int channels = 0;
  // A row as decoded (RGBA) and as the file stores it.
  size_t rowBytes = 0;
  size_t storedRowBytes = 0;
};

// Reads the header and sets up the expansion of every colour type to RGBA (no C++ objects in
// scope: see encode).
bool readHeader(png_structp png, png_infop info, FILE *file, Header *header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  header->storedRowBytes = png_get_rowbytes(png, info);
  int colorType = png_get_color_type(png, info);
  png_set_expand(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->depth = png_get_bit_depth(png, info);
  header->channels = png_get_channels(png, info);
  header->rowBytes = png_get_rowbytes(png, info);
  return true;
}

bool readRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

long long fileSize(FILE *file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  long size = std::ftell(file);
  if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return size;
}

} // namespace

BMMRES writePngFile(const char *fileName, const BitmapStorage &storage, bool sixteenBit) {
  const int width = storage.Width(), height = storage.Height();
  const int depth = sixteenBit ? 16 : 8;
  const size_t rowBytes = static_cast<size_t>(width) * 4 * (depth / 8);
  UnfilledLargeVector<png_byte> data(rowBytes * height);
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  const float scale = sixteenBit ? 65535.0f : 255.0f;
  // Rows are converted in ranges at once; only the encoding is serial.
  const size_t ranges = hostthreads::rangeCount(static_cast<size_t>(height), minRowsPerThread);
  hostthreads::runRanges(ranges, static_cast<size_t>(height), [&](size_t, size_t first, size_t last) {
    std::vector<BMM_Color_fl> line(static_cast<size_t>(width));
    for (size_t y = first; y < last; ++y) {
      png_bytep row = rows[y] = data.data() + rowBytes * y;
      storage.GetPixels(0, static_cast<int>(y), width, line.data());
      for (const BMM_Color_fl &p : line) {
        for (float v : {p.r, p.g, p.b, p.a}) {
          auto q = static_cast<unsigned>(std::lround(unit(v) * scale));
          if (sixteenBit) *row++ = static_cast<png_byte>(q >> 8);
          *row++ = static_cast<png_byte>(q & 0xFF);
        }
      }
    }
  });
  const std::string path = kwin32::mapPathForUse(fileName);
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return BMMRES_IOERROR;
  bool ok = encode(file, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, rows.data());
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    const int reason = errno;
    std::remove(path.c_str());
    errno = reason;
  }
  return ok ? BMMRES_SUCCESS : BMMRES_IOERROR;
}

std::unique_ptr<BitmapStorage> readPngFile(const char *fileName, BitmapInfo &info, BMMRES &status) {
  FILE *file = std::fopen(kwin32::mapPath(fileName).c_str(), "rb");
  if (file == nullptr) {
    status = BMMRES_FILENOTFOUND;
    return nullptr;
  }
  const long long size = fileSize(file);
  png_byte signature[8] = {};
  if (size < 8 || std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    std::fclose(file);
    status = BMMRES_INVALIDFORMAT;
    return nullptr;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  png_infop pngInfo = png != nullptr ? png_create_info_struct(png) : nullptr;
  auto release = [&](BMMRES result) {
    png_destroy_read_struct(png != nullptr ? &png : nullptr, pngInfo != nullptr ? &pngInfo : nullptr, nullptr);
    std::fclose(file);
    status = result;
    return nullptr;
  };
  if (pngInfo == nullptr) return release(BMMRES_MEMORYERROR);
  Header header;
  if (!readHeader(png, pngInfo, file, &header)) return release(BMMRES_CORRUPTFILE);
  const long long pixels = static_cast<long long>(header.width) * header.height;
  const long long rawBytes = static_cast<long long>(header.storedRowBytes + 1) * header.height;
  if (pixels <= 0 || pixels > BitmapManager::MaxPixels || header.channels != 4 ||
      (header.depth != 8 && header.depth != 16) || header.rowBytes != header.width * 4 * (header.depth / 8) ||
      rawBytes > size * kMaxDeflateRatio)
    return release(BMMRES_CORRUPTFILE);
  std::vector<png_byte> data(header.rowBytes * header.height);
  std::vector<png_bytep> rows(header.height);
  for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = data.data() + header.rowBytes * y;
  if (!readRows(png, pngInfo, rows.data())) return release(BMMRES_CORRUPTFILE);
  release(BMMRES_SUCCESS);

  const bool sixteenBit = header.depth == 16;
  const int width = static_cast<int>(header.width), height = static_cast<int>(header.height);
  auto storage = std::make_unique<BitmapStorage>(width, height, sixteenBit ? BMM_TRUE_64 : BMM_TRUE_32, 1.0f);
  std::vector<BMM_Color_64> line(header.width);
  for (int y = 0; y < height; ++y) {
    const png_byte *in = rows[y];
    for (BMM_Color_64 &p : line) {
      for (WORD *c : {&p.r, &p.g, &p.b, &p.a}) {
        // 8-bit values are widened exactly: v * 257 maps 255 to 65535.
        *c = sixteenBit ? static_cast<WORD>(in[0] << 8 | in[1]) : static_cast<WORD>(in[0] * 257);
        in += sixteenBit ? 2 : 1;
      }
    }
    storage->PutPixels(0, y, width, line.data());
  }
  info.SetWidth(width);
  info.SetHeight(height);
  info.SetType(storage->Type());
  info.SetAspect(1.0f);
  info.SetFlags(MAP_HAS_ALPHA);
  return storage;
}
