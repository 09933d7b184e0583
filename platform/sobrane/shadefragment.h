// The values of one shading sample, or the accumulated or filtered values of one pixel: the colour
// terms that the colour and alpha channels read, the G-buffer data, and one value per render
// channel of the frame. During shading the ray context carries the sample's fragment as the
// sample's channel sink.
#pragma once

#include "sobrane/channelsink.h"
#include "sobrane/color.h"
#include "sobrane/vector.h"

namespace KUtils {

class ShadeFragment : public ChannelSink {
public:
  Color colour{0.0f, 0.0f, 0.0f};      // what the surfaces add
  Color background{0.0f, 0.0f, 0.0f};  // what the background adds through their transparency
  Color alpha{0.0f, 0.0f, 0.0f};
  float weight = 0.0f;                 // filter weight; a sample's fragment starts at 1
  float depth = 0.0f;                  // camera-space z of the hit (negative); -1e30 for the background
  int renderId = -1;                   // negative for the background
  int objectIndex = -1;
  Vector normal{0.0f, 0.0f, 0.0f};
  const ShadeFragment* next = nullptr;  // the pixel's next layer
  int noAtmosphere = 0;                 // the sample carries no atmosphere

  // Tells the fragment whether its sample carries no atmosphere (on non-zero).
  void setNoAtmosphere(int on) { noAtmosphere = on; }
};

}  // namespace KUtils
