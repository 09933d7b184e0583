// How the HDRI map turns a direction (or a texture coordinate) into a colour of its image: the
// projection of one of five map types after two rotations, bilinear filtering over wrapped and
// flipped texels, then multiplier and gamma. The values are cached by the map's Update and only
// read while rendering.
#pragma once

#include "sobrane/color.h"
#include "sobrane/vector.h"

class HDRIImage;

struct HDRILookup {
  enum MapType { angular, cubic, spherical, mirroredBall, explicitChannel };

  int mapType = angular;
  // Cosine and sine of the vertical rotation (about x) and of the horizontal one (about z).
  float cosVertical = 1.0f, sinVertical = 0.0f;
  float cosHorizontal = 1.0f, sinHorizontal = 0.0f;
  bool rotated = false;
  int flipHorizontal = 0;
  int flipVertical = 0;
  float multiplier = 1.0f;
  float gamma = 1.0f;

  // Rotations in radians.
  void setRotations(float horizontal, float vertical);
  // The position in texels (texel centres at whole numbers) of direction d, or of uvw for the
  // explicit channel, in a width x height image. A direction shorter than 1e-6, and any result
  // that is not finite, is position (0, 0).
  void position(const KUtils::Vector &d, const KUtils::Vector &uvw, int width, int height, float &u, float &v) const;
  // The four texels around (u, v) blended bilinearly; positions wrap in both directions, so the
  // last column blends with column 0. Black for an empty image.
  KUtils::Color filter(const HDRIImage &image, float u, float v) const;
  // Times the multiplier, then each channel to the power 1 / gamma unless gamma is within 1e-6
  // of 1 or is 0; a negative channel keeps its sign.
  KUtils::Color finish(const KUtils::Color &c) const;
  // The whole lookup: position, filter, finish.
  KUtils::Color lookUp(const HDRIImage &image, const KUtils::Vector &d, const KUtils::Vector &uvw) const;
};
