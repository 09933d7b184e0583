/*
 * Carries pixels between bitmap storage and the separately loaded EXR codec, using a plain float
 * RGBA image as the common form. Both directions first obtain the codec, then copy row by row, and
 * map the file name before handing it over. The codec pointer is shared by all calls.
 */
#include "host/exrfile.h"

#include "host/exrcodec.h"
#include "host/hostmodule.h"
#include "winpath.h"

#include <cerrno>
#include <new>

namespace {

// The EXR module's functions; the module is looked for once, on the first call. Null when it
// cannot be loaded.
const ExrCodec *exrCodec() {
  // The static initializer runs once, so a failed load is remembered as null and not tried again.
  static const ExrCodec *const codec = [] {
    // decltype only names the function's type, so no link-time reference to the module arises.
    auto entry = reinterpret_cast<decltype(&HostExrCodec)>(hostModuleEntry(kExrModuleFile, kExrCodecEntry, "Bitmap I/O"));
    return entry != nullptr ? entry() : nullptr;
  }();
  return codec;
}

} // namespace

BMMRES writeExrFile(const char *fileName, const BitmapStorage &storage, bool fullFloat) {
  const ExrCodec *codec = exrCodec();
  if (codec == nullptr) {
    errno = ELIBACC;
    return BMMRES_IOERROR;
  }
  ExrImage image{storage.Width(), storage.Height(), storage.Aspect(), {}};
  // Widening before the multiplication keeps large images from overflowing int.
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y)
    storage.GetPixels(0, y, image.width, image.pixels.data() + static_cast<size_t>(y) * image.width);
  return codec->write(kwin32::mapPathForUse(fileName).c_str(), image, fullFloat);
}

std::unique_ptr<BitmapStorage> readExrFile(const char *fileName, BitmapInfo &info, BMMRES &status) {
  const ExrCodec *codec = exrCodec();
  if (codec == nullptr) {
    status = BMMRES_NODRIVER;
    return nullptr;
  }
  ExrImage image;
  status = codec->read(kwin32::mapPath(fileName).c_str(), image);
  if (status != BMMRES_SUCCESS) return nullptr;
  std::unique_ptr<BitmapStorage> storage;
  try {
    storage = std::make_unique<BitmapStorage>(image.width, image.height, BMM_FLOAT_RGBA_32, image.aspect);
  } catch (const std::bad_alloc &) {
    // status still holds the codec's success here, so it has to be replaced.
    status = BMMRES_MEMORYERROR;
    return nullptr;
  }
  for (int y = 0; y < image.height; ++y)
    storage->PutPixels(0, y, image.width, image.pixels.data() + static_cast<size_t>(y) * image.width);
  // info is filled only after every step has succeeded; a failed read leaves it untouched.
  info.SetWidth(storage->Width());
  info.SetHeight(storage->Height());
  info.SetType(BMM_FLOAT_RGBA_32);
  info.SetAspect(storage->Aspect());
  info.SetFlags(MAP_HAS_ALPHA);
  return storage;
}
