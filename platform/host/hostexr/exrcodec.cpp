#include "host/exrcodec.h"

#include <ImfChannelList.h>
#include <ImfCheckFile.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <ImfStdIO.h>
#include <Imath/half.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fstream>
#include <vector>

namespace {

// No EXR compression packs more pixels into a byte of file than deflate does, but for DWA,
// which can keep one value for an 8 x 8 block before deflating it; a header that claims more
// pixels than that is corrupt.
constexpr long long kMaxPixelsPerByte = 1032;
constexpr long long kDctBlockPixels = 64;

long long maxPixelsPerByte(Imf::Compression compression) {
  const bool dct = compression == Imf::DWAA_COMPRESSION || compression == Imf::DWAB_COMPRESSION;
  return dct ? kMaxPixelsPerByte * kDctBlockPixels : kMaxPixelsPerByte;
}

// Channel names in the order of BMM_Color_fl's members.
constexpr const char *kChannels[4] = {"R", "G", "B", "A"};

long long fileSize(const std::string &path) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
  std::fclose(file);
  return size;
}

long long boxWidth(const Imath::Box2i &box) { return static_cast<long long>(box.max.x) - box.min.x + 1; }
long long boxHeight(const Imath::Box2i &box) { return static_cast<long long>(box.max.y) - box.min.y + 1; }

// The pixels of box (whole rows of the data window) as RGBA. A file without R, G and B but with
// luminance is grey; with subsampled chroma as well, OpenEXR's RGBA interface rebuilds the
// colours (such files are half throughout).
std::vector<BMM_Color_fl> readPixels(Imf::InputFile &file, const std::string &path, const Imath::Box2i &box) {
  const long long width = boxWidth(box);
  std::vector<BMM_Color_fl> pixels(static_cast<size_t>(width * boxHeight(box)));
  const Imf::ChannelList &channels = file.header().channels();
  const bool luminance = channels.findChannel("R") == nullptr && channels.findChannel("G") == nullptr &&
                         channels.findChannel("B") == nullptr && channels.findChannel("Y") != nullptr;
  if (luminance && (channels.findChannel("RY") != nullptr || channels.findChannel("BY") != nullptr)) {
    Imf::RgbaInputFile rgba(path.c_str());
    std::vector<Imf::Rgba> halves(pixels.size());
    // OpenEXR addresses the buffer by absolute pixel position.
    rgba.setFrameBuffer(halves.data() - box.min.x - box.min.y * width, 1, static_cast<size_t>(width));
    rgba.readPixels(box.min.y, box.max.y);
    std::transform(halves.begin(), halves.end(), pixels.begin(),
                   [](const Imf::Rgba &p) { return BMM_Color_fl{float(p.r), float(p.g), float(p.b), float(p.a)}; });
    return pixels;
  }
  // Grey pixels take luminance into red, copied to green and blue once read.
  const char *names[4] = {luminance ? "Y" : kChannels[0], luminance ? nullptr : kChannels[1],
                          luminance ? nullptr : kChannels[2], kChannels[3]};
  Imf::FrameBuffer frame;
  for (int c = 0; c < 4; ++c)
    if (names[c] != nullptr)
      frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, &pixels[0].r + c, box, sizeof(BMM_Color_fl),
                                              sizeof(BMM_Color_fl) * width, 1, 1, c == 3 ? 1.0 : 0.0));
  file.setFrameBuffer(frame);
  file.readPixels(box.min.y, box.max.y);
  if (luminance)
    for (BMM_Color_fl &p : pixels)
      p.g = p.b = p.r;
  return pixels;
}

BMMRES writeExr(const char *path, const ExrImage &image, bool fullFloat) {
  const int width = image.width, height = image.height;
  // OpenEXR writes a channel from slices of its own type only: half files get half pixels.
  std::vector<Imath::half> halves;
  if (!fullFloat)
    for (const BMM_Color_fl &p : image.pixels) halves.insert(halves.end(), {Imath::half(p.r), Imath::half(p.g), Imath::half(p.b), Imath::half(p.a)});
  const Imf::PixelType type = fullFloat ? Imf::FLOAT : Imf::HALF;
  // OpenEXR's slices take writable pixels, but an output file only reads them.
  char *base = fullFloat ? reinterpret_cast<char *>(const_cast<BMM_Color_fl *>(image.pixels.data()))
                         : reinterpret_cast<char *>(halves.data());
  const size_t channelSize = fullFloat ? sizeof(float) : sizeof(Imath::half);
  // OpenEXR writes the table of chunk offsets, and flushes the last buffered bytes, only when its
  // file is destroyed, where it swallows every error: the stream stays ours, and closing it tells
  // whether every byte was written.
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  if (!stream.is_open()) return BMMRES_IOERROR;
  bool written = true;
  try {
    Imf::StdOFStream exrStream(stream, path);
    Imf::Header header(width, height, image.aspect);
    Imf::FrameBuffer frame;
    for (int c = 0; c < 4; ++c) {
      header.channels().insert(kChannels[c], Imf::Channel(type));
      frame.insert(kChannels[c], Imf::Slice(type, base + c * channelSize, 4 * channelSize, 4 * channelSize * width));
    }
    Imf::OutputFile file(exrStream, header);
    file.setFrameBuffer(frame);
    file.writePixels(height);
  } catch (const std::exception &) {
    written = false;
  }
  stream.close();
  if (!written || stream.fail()) {
    const int reason = errno;
    std::remove(path);
    errno = reason;
    return BMMRES_IOERROR;
  }
  return BMMRES_SUCCESS;
}

BMMRES readExr(const char *path, ExrImage &image) {
  const long long size = fileSize(path);
  if (size < 0) return BMMRES_FILENOTFOUND;
  try {
    if (Imf::checkOpenEXRFile(path, true, true)) return BMMRES_CORRUPTFILE;
    Imf::InputFile file(path);
    const Imath::Box2i data = file.header().dataWindow(), display = file.header().displayWindow();
    const long long dataPixels = boxWidth(data) * boxHeight(data);
    const long long width = boxWidth(display), height = boxHeight(display);
    if (boxWidth(data) <= 0 || boxHeight(data) <= 0 ||
        dataPixels > size * maxPixelsPerByte(file.header().compression()) || width <= 0 || height <= 0 ||
        width * height > BitmapManager::MaxPixels || file.header().channels().begin() == file.header().channels().end())
      return BMMRES_CORRUPTFILE;
    // The picture is the display window; pixels outside the data window are black and clear.
    std::vector<BMM_Color_fl> picture(static_cast<size_t>(width * height));
    const Imath::Box2i shown(Imath::V2i(std::max(data.min.x, display.min.x), std::max(data.min.y, display.min.y)),
                             Imath::V2i(std::min(data.max.x, display.max.x), std::min(data.max.y, display.max.y)));
    if (!shown.isEmpty()) {
      // Whole rows of the data window, as OpenEXR decodes them.
      const Imath::Box2i rows(Imath::V2i(data.min.x, shown.min.y), Imath::V2i(data.max.x, shown.max.y));
      const std::vector<BMM_Color_fl> pixels = readPixels(file, path, rows);
      for (int y = shown.min.y; y <= shown.max.y; ++y) {
        const BMM_Color_fl *row = pixels.data() + (y - rows.min.y) * boxWidth(rows) + (shown.min.x - rows.min.x);
        std::copy(row, row + boxWidth(shown), picture.begin() + (y - display.min.y) * width + (shown.min.x - display.min.x));
      }
    }
    image = {static_cast<int>(width), static_cast<int>(height), file.header().pixelAspectRatio(), std::move(picture)};
    return BMMRES_SUCCESS;
  } catch (const std::exception &) {
    return BMMRES_CORRUPTFILE;
  }
}

} // namespace

extern "C" __attribute__((visibility("default"))) const ExrCodec *HostExrCodec() {
  static const ExrCodec codec{writeExr, readExr};
  return &codec;
}
