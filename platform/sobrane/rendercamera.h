// A camera of the scene that makes the render's camera rays itself: the renderer puts it into the
// sequence data when the view's object hands one out, and the core then takes every camera ray,
// its clip range and weight, and the frame's colour multiplier from it.
#pragma once

#include "sobrane/color.h"
#include "sobrane/ray.h"
#include "sobrane/vector.h"

namespace KUtils {

class KeloRenderer;
class RayDerivatives;

// A pixel position of the image.
struct ScreenPosition {
  float x, y;
};

// The slot order is binding. Rays, the screen mapping and the multiplier may be asked for on
// several render threads at once; the begin and end operations run apart from them.
class RenderCamera {
public:
  // The world ray of pixel position (x, y) at time (0 to 1 over the frame's shutter interval)
  // through the lens sample (lensU, lensV) in [0, 1)^2, with its clip range, derivatives by
  // pixel and a weight that the sample's colour is multiplied by. 0 when the camera has no ray
  // there: the sample then sees nothing.
  virtual int getRay(double x, double y, double time, float lensU, float lensV, Ray& ray, double& tMin,
                     double& tMax, RayDerivatives& derivatives, Color& weight) = 0;
  virtual int reservedQuery() = 0;
  virtual int reservedSet(int a, int b, int c) = 0;
  // The pixel position of a world point; (-1, -1) for a point behind the camera.
  virtual ScreenPosition mapToScreen(const Vector& point) = 0;
  // Sequence and frame edges. renderBegin may change the sequence's depth-of-field and
  // motion-blur settings; frameBegin may move the frame's shutter interval.
  virtual void renderBegin(KeloRenderer* renderer) = 0;
  virtual void renderEnd(KeloRenderer* renderer) = 0;
  virtual void frameBegin(KeloRenderer* renderer) = 0;
  virtual void frameEnd(KeloRenderer* renderer) = 0;
  // What every sample's colour of the frame is multiplied by (exposure and white balance).
  virtual Color getColorMultiplier() = 0;

protected:
  ~RenderCamera() = default;
};

}  // namespace KUtils
