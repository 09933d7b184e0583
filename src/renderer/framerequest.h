// The request of one distributed frame: what a render server needs of the client's Render call to
// render the same frame, 25 words.
#pragma once

#include "host/rendparams.h"

#include <cstdint>

class Bitmap;
struct FrameRendParamsData;

// The words of a request.
constexpr int frameRequestNumberWord = 0;
constexpr int frameRequestParamsWord = 1;  // the 19 words of the frame parameters
constexpr int frameRequestTimeWord = 20;
constexpr int frameRequestUnusedWord = 21;
constexpr int frameRequestWidthWord = 22;
constexpr int frameRequestHeightWord = 23;
constexpr int frameRequestChannelsWord = 24;

// Fills the request for the frame at t rendered into bitmap (null, or without storage: size and
// channels 0). The word that no receiver reads is 0: the request travels to other machines.
void makeFrameRequest(int32_t request[25], TimeValue t, const FrameRendParamsData& frame, Bitmap* bitmap);
// The frame parameters of a request.
FrameRendParamsData frameParamsOfRequest(const int32_t request[25]);
