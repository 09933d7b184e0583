/*
 * Helps a frame render with its host bitmaps: it marks the old image as stale, copies one channel
 * of the frame buffer window into a bitmap and answers small questions about bitmaps and channels.
 * The functions share no state and can be called in any order. The two that change pixels go row
 * by row through temporary row buffers.
 */
#include "renderer/bitmapoutput.h"

#include "foundation/klmaxrendprog.h"
#include "host/bitmap.h"
#include "host/coreinterface.h"
#include "renderer/gbufferchannel.h"
#include "renderer/krendermodule.h"
#include "sobrane/kelovfb.h"
#include "sobrane/renderchannel.h"

#include <algorithm>
#include <new>
#include <vector>

ULONG bitmapChannelMask(Bitmap* bitmap) {
  return bitmap && bitmap->Storage() ? bitmap->Storage()->ChannelsPresent() : 0;
}

float bitmapAspect(Bitmap* bitmap) {
  return bitmap && bitmap->Storage() ? bitmap->Storage()->Aspect() : 0.0f;
}

int findRenderChannel(const KUtils::RenderChannelList& channels, int channelId) {
  // Runs from the end so that the last of several channels with the id wins; null entries are
  // passed over.
  for (int i = channels.count - 1; i >= 0; i--)
    if (channels[i] && channels[i]->getChannelId() == channelId) return i;
  return -1;
}

void markPreviousImage(Bitmap* bitmap, int mode, int x0, int y0, int x1, int y1, int fieldMask) {
  rendererLog().logMessage(0, 30000, "Clearing previous contents of frame buffer.\n");
  BitmapStorage* storage = bitmap ? bitmap->Storage() : nullptr;
  if (storage && mode >= 1 && mode <= 4) {
    x0 = std::max(x0, 0);
    x1 = std::min(x1, bitmap->Width());
    std::vector<BMM_Color_64> row(static_cast<size_t>(std::max(x1 - x0, 0)));
    for (int y = y0; x0 < x1 && y < y1; y++) {
      // Region row 5 lands on bitmap row 10 for mask 1, on 11 for mask 2 and on 5 otherwise.
      const int target = fieldMask == 1 ? 2 * y : fieldMask == 2 ? 2 * y + 1 : y;
      // Counts from the region's top, so its first row turns black and the next one is left as it
      // is.
      if (mode == 2 && (y - y0) % 2 != 0) continue;
      // The columns were clamped above but the rows were not: a row that GetPixels cannot read is
      // skipped.
      if (!storage->GetPixels(x0, target, x1 - x0, row.data())) continue;
      for (int x = x0; x < x1; x++) {
        BMM_Color_64& p = row[static_cast<size_t>(x - x0)];
        if (mode == 1 && (target + x) % 2 != 0) p = BMM_Color_64();
        if (mode == 2) p = BMM_Color_64();
        if (mode == 3) {
          // A value of 60000 becomes 40000; alpha stays.
          p.r = static_cast<WORD>(p.r / 1.5);
          p.g = static_cast<WORD>(p.g / 1.5);
          p.b = static_cast<WORD>(p.b / 1.5);
        }
        if (mode == 4) p.r = p.g = 0;
      }
      bitmap->PutPixels(x0, target, x1 - x0, row.data());
    }
  }
  if (bitmap) bitmap->RefreshWindow();
}

int outputBitmapType() {
  // Hosts from this release on keep float bitmaps.
  constexpr DWORD floatBitmapRelease = 8000;
  // The release is the part of the version above its low 16 bits.
  return GetHostVersion() >> 16 >= floatBitmapRelease ? BMM_FLOAT_RGBA_32 : BMM_TRUE_64;
}

int copyVFBChannel(int channelIndex, KUtils::KeloVFBImage* image, Bitmap* bitmap) {
  if (!image || !bitmap) return channelCopyNoImage;
  BitmapStorage* storage = bitmap->Storage();
  const int width = image->getWidth(), height = image->getHeight();
  rendererLog().logMessage(0, 30000,
                           "bmp::Width()==%i, bmp::Height()==%i, vfb::width==%i, vfb::height==%i\n",
                           storage ? storage->Width() : 0, storage ? storage->Height() : 0, width, height);
  // This is also the result of a finished copy, so it does not tell the caller whether pixels were
  // written.
  if (!storage || storage->Width() != width || storage->Height() != height) return channelCopied;
  if (image->getChannelType(channelIndex) == KUtils::channelTypeNone) return channelCopyNoChannel;
  storage->CreateChannels(BMM_CHAN_REALPIX);
  const int alphaIndex = image->findChannel(alphaChannelId);
  const size_t pixels = static_cast<size_t>(width);
  std::vector<BMM_Color_fl> out;
  std::vector<KUtils::Color> colour, alpha;
  try {
    out.resize(pixels);
    colour.resize(pixels);
    alpha.resize(pixels);
  } catch (const std::bad_alloc&) {
    return channelCopyNoMemory;
  }
  using KUtils::KeloVFBImage;
  // Rows go from the last to the first, so a failed read leaves the rows of higher index already
  // written.
  for (int y = height - 1; y >= 0; y--) {
    if (image->getRow(channelIndex, y, KeloVFBImage::rowFormatFloatRGB, colour.data()))
      return channelCopyReadFailed;
    if (alphaIndex >= 0 && image->getRow(alphaIndex, y, KeloVFBImage::rowFormatFloatRGB, alpha.data()))
      return channelCopyReadFailed;
    for (size_t x = 0; x < pixels; x++) {
      const KUtils::Color& a = alpha[x];
      out[x] = {colour[x].r, colour[x].g, colour[x].b, alphaIndex >= 0 ? (a.r + a.g + a.b) / 3.0f : 1.0f};
    }
    bitmap->PutPixels(0, y, width, out.data());
  }
  return channelCopied;
}
