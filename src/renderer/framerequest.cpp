/*
 * Packs the parameters of one frame into 25 words and unpacks them again. Both directions go
 * through the same ordered walk over the parameters, so the word positions agree as long as sender
 * and receiver share that walk. Floats travel as their bit patterns and ints as they are.
 */
#include "renderer/framerequest.h"

#include "host/bitmap.h"
#include "host/interval.h"
#include "renderer/bitmapoutput.h"
#include "renderer/framerendparamsdata.h"

#include <bit>

namespace {

// The 19 values in the host's order, each as one word.
template <class Visit>
void eachWord(FrameRendParamsData& frame, Visit visit) {
  for (float& value : frame.ambient) visit(value);
  for (float& value : frame.background) visit(value);
  for (float& value : frame.globalLightLevel) visit(value);
  visit(frame.frameDuration);
  visit(frame.relSubFrameDuration);
  visit(frame.regxmin);
  visit(frame.regxmax);
  visit(frame.regymin);
  visit(frame.regymax);
  for (float& value : frame.blowupCenter) visit(value);
  for (float& value : frame.blowupFactor) visit(value);
}

int32_t toWord(float value) { return std::bit_cast<int32_t>(value); }
int32_t toWord(int value) { return value; }
void fromWord(float& value, int32_t word) { value = std::bit_cast<float>(word); }
void fromWord(int& value, int32_t word) { value = word; }

}  // namespace

void makeFrameRequest(int32_t request[25], TimeValue t, const FrameRendParamsData& frame, Bitmap* bitmap) {
  // Integer division drops the part frame: with 160 ticks a frame, t = 400 gives 2, while the time
  // word keeps 400.
  request[frameRequestNumberWord] = t / GetTicksPerFrame();
  FrameRendParamsData copy = frame;
  int i = frameRequestParamsWord;
  // i runs from 1 to 19 here; a twentieth value in the walk would land on the time word.
  eachWord(copy, [&](auto& value) { request[i++] = toWord(value); });
  request[frameRequestTimeWord] = t;
  request[frameRequestUnusedWord] = 0;
  const bool stored = bitmap && bitmap->Storage();
  request[frameRequestWidthWord] = stored ? bitmap->Width() : 0;
  request[frameRequestHeightWord] = stored ? bitmap->Height() : 0;
  request[frameRequestChannelsWord] = stored ? static_cast<int32_t>(bitmapChannelMask(bitmap)) : 0;
}

FrameRendParamsData frameParamsOfRequest(const int32_t request[25]) {
  FrameRendParamsData frame;
  int i = frameRequestParamsWord;
  eachWord(frame, [&](auto& value) { fromWord(value, request[i++]); });
  return frame;
}
