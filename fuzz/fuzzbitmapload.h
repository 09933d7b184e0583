// The bitmap manager's Load on a fuzzer's file, as maps load their files: each input loads a
// bitmap of the size it reports or is refused with a status; anything else ends the run.
#pragma once

#include "host/bitmap.h"

#include <cstdlib>

inline void loadFuzzBitmap(const char *path) {
  BitmapInfo info(path);
  BMMRES status = BMMRES_SUCCESS;
  Bitmap *bitmap = TheManager->Load(&info, &status);
  if ((bitmap != nullptr) != (status == BMMRES_SUCCESS))
    std::abort();
  if (bitmap != nullptr) {
    if (bitmap->Width() != info.Width() || bitmap->Height() != info.Height() ||
        static_cast<long long>(info.Width()) * info.Height() > BitmapManager::MaxPixels)
      std::abort();
    bitmap->DeleteThis();
  }
}
