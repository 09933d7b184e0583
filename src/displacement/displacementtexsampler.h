// The texture lookup of 2D (landscape) displacement: the modifier's map at a point of texture
// space, read by the height grid's sampling threads and by the shading normals of landscape
// triangles on render threads at once.
#pragma once

class Texmap;

class DisplacementTexSampler {
public:
  Texmap* texmap = nullptr;  // null: a noise pattern stands in for the map
  int filterMap = 1;
  float filterBlur = 0.001f;

  virtual ~DisplacementTexSampler() = default;

  // The map's mono value at (u, v) wrapped into the unit tile, unclamped; without a map
  // noise3(100 u, 100 v, 0) clamped to [0, 1]. Only reads the sampler.
  virtual float evaluate(float u, float v);
};
