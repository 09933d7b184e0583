// The render stamp: a line of text whose keywords (%frame, %rendertime, %"setting" ...) are
// expanded after a frame and drawn as a band across the bottom of the image. The frame buffer
// window lists the keywords and asks for single values of the last frame.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

class Bitmap;
class KRender;

// The keywords of the stamp's help table, in the window's index order.
inline constexpr int stampKeywordCount = 16;

// What the keywords of one expansion show besides the renderer's and the machine's state.
struct StampFrame {
  int frameNumber = 0;
  double renderSeconds = 0.0;
  int width = 0;
  int height = 0;
  // The frame buffer window's forms: "%05i" frames, the low 32 bits of the primitive count,
  // "<unknown>" for no camera, and each value cut to 127 characters.
  bool forWindow = false;
};

// The text of keyword index (0 to 15) for frame.
std::string stampKeywordValue(KRender& renderer, int index, const StampFrame& frame);
// text with its tags expanded, cut to 511 characters; nullopt when a %" tag has no closing
// quote (the stamp is then abandoned). "%%" gives '%'; a '%' before anything that starts no
// keyword is copied with that character; a '%' that ends the text is copied and ends it.
std::optional<std::string> expandStampText(KRender& renderer, const char* text, const StampFrame& frame);
// Expands text for the frame and draws it into bitmap's bottom rows (stampband.h); nothing
// when the expansion is abandoned.
void applyStamp(KRender& renderer, Bitmap* bitmap, int fullWidth, int justify, const char* text,
                const LOGFONT& font, int frameNumber, double renderSeconds);
// The keyword (at most 31 characters) at buffer[0] and its description (at most 127) at
// buffer[32]; buffer is left alone outside 0 to 15.
void getStampKeyword(int index, char* buffer);
// Keyword index's value for the frame buffer window, from the renderer's last frame, into a
// buffer of 128 characters; left alone outside 0 to 15.
void expandStamp(KRender& renderer, int index, char* buffer);
