// How the core makes camera rays: the sequence's camera sampler turns an image position into a
// ray of the frame's camera and traces it; the renderer's samplers move the camera over the
// shutter interval or bake textures.
#pragma once

#include "sobrane/ray.h"
#include "sobrane/vector.h"

namespace KUtils {

class KeloContext;
class KeloRenderer;
class RenderCamera;

// The slot order is binding. time arguments are fractions of the frame's shutter interval.
class KeloCameraSampler {
public:
  virtual ~KeloCameraSampler() = default;
  // Sets the context's ray for image position (x, y) pixels at time a in the shutter interval (b is
  // the lens value) and traces it. The core's body: the sequence's render camera when it has one
  // (traceRenderCamera); otherwise a pinhole or parallel camera from the frame's camera-to-world
  // transform and field of view, the image showing the frame's crop window of the output, moved
  // by transformRay.
  virtual void traceCamera(double x, double y, double a, double b, KeloContext& context);
  // A world point, vector or ray of the frame's reference camera moved to where the camera is at
  // time; the core's bodies leave them unchanged.
  virtual void transformPoint(Vector& out, const Vector& p, double time);
  virtual void transformVector(Vector& out, const Vector& v, double time);
  virtual void transformRay(Ray& out, const Ray& ray, double time);
  // The render camera's ray for the sample, moved by transformRay and traced; its colour and
  // background times the camera's weight and the frame's camera multiplier. With depth of field
  // on, b and the context's next sample value are the lens sample, else the lens centre is. A
  // sample without a ray sees nothing.
  void traceRenderCamera(RenderCamera& camera, double x, double y, double a, double b, KeloContext& context);
  // Readies a context for a camera ray: a camera-path ray at depth 0.
  virtual void initRayContext(KeloContext& context);
  // Sequence and frame edges; the core's bodies do nothing.
  virtual void renderBegin(KeloRenderer* renderer);
  virtual void renderEnd(KeloRenderer* renderer);
  virtual void frameBegin(KeloRenderer* renderer);
  virtual void frameEnd(KeloRenderer* renderer);
};

}  // namespace KUtils
