// How frame rendering prepares and finishes host bitmaps: the mark that the previous image is
// stale, the copy of a frame buffer window channel into a bitmap, and the bitmap and channel
// queries that the frame set-up makes.
#pragma once

#include "sobrane/shadefragment.h"

#include <windows.h>

class Bitmap;
namespace KUtils {
class KeloVFBImage;
}

// The bitmap's G-buffer channels; 0 without storage.
ULONG bitmapChannelMask(Bitmap* bitmap);
// The bitmap's pixel aspect; 0 without storage.
float bitmapAspect(Bitmap* bitmap);

// The bitmap type of output files: 32-bit float RGBA from host release 8000 on, else 16 bits per
// channel.
int outputBitmapType();

// The index of the last channel of the list with that ChannelId; -1 when none has it.
int findRenderChannel(const KUtils::RenderChannelList& channels, int channelId);

// Marks the rows of the region [x0, x1) x [y0, y1) of the image that is about to be replaced, as
// system_previousRender says: 0 nothing, 1 a checkerboard of black, 2 every second row black,
// 3 darkened, 4 without red and green. Field masks 1 and 2 put region row r on bitmap row 2r and
// 2r + 1. Rows and columns outside the bitmap are left out.
void markPreviousImage(Bitmap* bitmap, int mode, int x0, int y0, int x1, int y1, int fieldMask);

// Results of copyVFBChannel.
enum ChannelCopyResult {
  channelCopied = 0,
  channelCopyNoImage = 1,   // no image or no bitmap
  channelCopyNoChannel = 3, // the image has no such channel
  channelCopyNoMemory = 4,
  channelCopyReadFailed = 5,
};

// Copies channel channelIndex of the window's image into the bitmap as colour, with the alpha
// of the image's "Alpha" channel (1 without one), and gives the bitmap the real-pixel G-buffer
// channel. An image of another size than the bitmap copies nothing.
int copyVFBChannel(int channelIndex, KUtils::KeloVFBImage* image, Bitmap* bitmap);
