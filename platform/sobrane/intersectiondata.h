// A ray's hit as the core shades it: filled by the owner of the hit primitive.
#pragma once

#include "foundation/interfaceholder.h"
#include "sobrane/vector.h"

namespace KUtils {

class GeometryGenerator;
class KeloContext;
class DefaultShadeData;
class KeloVolume;
class SurfaceProperties;

// The shading entry of everything that rays can hit. The slot order is binding.
class SurfaceShader : public InterfaceHolder {
public:
  // Fills the context's result colours for its current hit.
  virtual void shade(KeloContext& context) = 0;
  // The name of the shaded object, null when it has none.
  virtual const char* getName() = 0;
};

// The fields keep the record order that the geometry writes them in.
class IntersectionData {
public:
  GeometryGenerator* primitive = nullptr;
  SurfaceShader* surfaceShader = nullptr;
  InterfaceHolder* surfaceData = nullptr;    // answers the surface normals and data interfaces
  DefaultShadeData* shadeData = nullptr;     // texture coordinates of the hit
  KeloVolume* volume = nullptr;
  SurfaceProperties* surfaceProperties = nullptr;
  int extra = 0;                             // the primitive's own word of the ray's hit
  double distance = 0.0;                     // along the ray, in units of its direction
  Vector point{0.0f, 0.0f, 0.0f};            // world space
  Vector normal{0.0f, 0.0f, 0.0f};           // smooth shading normal
  Vector geomNormal{0.0f, 0.0f, 0.0f};
  int faceIndex = 0;
  Vector bary{0.0f, 0.0f, 0.0f};             // weights of corners 0, 1 and 2
  Vector p0{0.0f, 0.0f, 0.0f};               // the hit triangle's first corner
  Vector e1{0.0f, 0.0f, 0.0f};               // corner 1 - corner 0
  Vector e2{0.0f, 0.0f, 0.0f};               // corner 2 - corner 0
  float w = 0.0f;                            // a strand hit's place along its strand, 0 at the root
};


}  // namespace KUtils
