// A thin-lens camera: an orthonormal frame, an image with a per-pixel scale and a round or
// polygonal aperture. It turns a screen position and a lens sample into a camera ray and maps world
// points back to the screen. The physical camera carries one; the irradiance-map viewer takes the
// frame of its view from one.
#pragma once

#include "sobrane/ray.h"
#include "sobrane/vector.h"

namespace lensik {

using KUtils::Ray;
using KUtils::Vector;

// Derivatives of a camera ray by screen x and y: the origin's, then the unit direction's.
struct RayDerivatives {
  Vector dOriginDx, dOriginDy;
  Vector dDirectionDx, dDirectionDy;
};

// A point of the aperture in the lens plane, in scene units along the camera's right and up axes.
struct LensOffset {
  float a, b;
};

// The lens point of the sample (lensU, lensV) in [0, 1)^2. With centerBiasPower 1 the samples are
// uniform over the disc or the polygon; a smaller power pushes them to the rim, a larger one to the
// centre. The physical camera's render rays share this rule.
LensOffset sampleAperture(float lensU, float lensV, float apertureRadius, float centerBiasPower, int bladesOn,
                          int bladeCount, float bladeRotation, float anisotropy);

// Screen positions are pixels from the image's corner, x along right and y along up. The owner
// writes the fields directly; only the frame has setters. The order of the virtual operations is
// binding, and the table holds no destructor: owners keep the projection as a member.
class CameraProjection {
public:
  // The camera ray for screen position (x, y) through the lens sample (lensU, lensV): from the lens
  // point towards the focal-plane point of (x, y). Writes derivatives when asked; always 1.
  virtual int sampleLensRay(double x, double y, float lensU, float lensV, Ray& ray,
                            RayDerivatives* derivatives) const;
  // The screen position of a world point; (0, 0) for a point behind the lens plane.
  virtual void screenPoint(const Vector& point, float& x, float& y) const;
  // Keeps the slot of an operation the camera leaves empty.
  virtual void reserved(void*) {}
  virtual void setLookAt(const Vector& eye, const Vector& target, const Vector& upHint);
  // Stores the axes as given, without normalising them.
  virtual void setAxes(const Vector& eye, const Vector& forwardAxis, const Vector& upAxis, const Vector& rightAxis);
  virtual void setAuxiliary(unsigned char a, int b, int c);
  // Distance of a point in front of the lens plane, along forward.
  virtual float viewDepth(const Vector& point) const;
  // Screen x, screen y and 1/depth of a point, with no test for points behind the lens.
  virtual Vector projectPoint(const Vector& point) const;

  Vector position{0.0f, 0.0f, 0.0f};
  Vector right{1.0f, 0.0f, 0.0f};
  Vector up{0.0f, 0.0f, 1.0f};
  Vector forward{0.0f, 1.0f, 0.0f};
  unsigned char auxiliaryFlag = 0;
  int auxiliaryA = 0;
  int auxiliaryB = 0;
  float fieldOfView = 0.7853982f;  // kept for the owner; no operation reads it
  float pixelScaleX = 0.0f;        // width one pixel covers at distance 1 along forward
  float pixelScaleY = 0.0f;
  float imageWidth = 320.0f;
  float imageHeight = 400.0f;
  float apertureRadius = 0.0f;  // 0: a pinhole
  float focusDistance = 0.0f;
  float centerBiasPower = 1.0f;
  int bladesOn = 0;
  int bladeCount = 0;
  float bladeRotation = 0.0f;
  float anisotropy = 0.0f;  // in (-1, 1): positive stretches the aperture along right, negative along up
};

}  // namespace lensik
