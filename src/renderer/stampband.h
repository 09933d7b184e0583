// The render stamp's band: a line of text laid over the bottom rows of an image.
#pragma once

#include <windows.h>

class Bitmap;

// Measures text in font and draws it (left, centred or right for justify 0, 1, 2; no text for
// other values) into a white band as high as the text. The band's row i darkens image row
// height - textHeight + i: each colour channel c of a blended pixel becomes
// (c x 159 + k x 24576) / 255, k being 255 minus the band's byte of that channel, alpha kept.
// Blended are all columns with fullWidth, else the text's own columns (none for another
// justify); columns and rows outside the image are skipped.
void drawStampBand(Bitmap& bitmap, int fullWidth, int justify, const char* text, const LOGFONT& font);
