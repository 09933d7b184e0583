/*
 * Turns the camera's parameters into rays, screen positions and a colour multiplier for the
 * renderer. renderBegin stores the renderer and frameBegin fills records_, the parameters at one
 * or more times across the shutter; both must run before a ray or screen position is asked for,
 * since these read the renderer's frame data and interpolate the records. Rays are built in camera
 * space by physicalLensRay, clipped there, and then moved to world space. cameraFieldOfView stands
 * apart from records_: it evaluates its own record, so it can also serve a time outside a render.
 */
#include "physicalcameraimage.h"

#include "cameraevaluation.h"
#include "physicalcameraparams.h"

#include "host/paramblock.h"
#include "host/reference.h"
#include "sobrane/kelocontext.h"
#include "sobrane/keloframedata.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/kelosequencedata.h"

#include <algorithm>
#include <cmath>

namespace lensik {

using KUtils::KeloFrameData;
using KUtils::KeloRenderer;
using KUtils::KeloSequenceData;

PhysicalCameraImage::PhysicalCameraImage(ReferenceTarget& camera) : camera_(camera) {}

IParamBlock2& PhysicalCameraImage::block() { return *camera_.GetParamBlock(cameraBlockRef); }

// tMin and tMax go together: pass both or neither, since only tMin is tested before both are
// written. They are left as they were when clipping is off or the ray is invalid.
LensRay PhysicalCameraImage::cameraRayInWorld(double x, double y, float lensU, float lensV, double tau,
                                              KUtils::Color* weight, double* tMin, double* tMax) {
  const KeloFrameData& frame = *coreRenderer_->getFrameData();
  const double width = frame.imageWidth, height = frame.imageHeight, aspect = frame.pixelAspect;
  // Both film coordinates are fractions of the image width. At 640 x 480 with pixel aspect 1, x =
  // 0 gives nx = 0.5 and x = 640 gives -0.5, while y = 0 gives ny = -240 / 640 = -0.375.
  const double nx = (width * 0.5 - x) / width, ny = (y - height * 0.5) / (width * aspect);
  const CameraParams p = interpolateCameraParams(records_, tau);
  const KUtils::Matrix& axes = frame.cameraToWorld.m;
  LensRay ray = physicalLensRay(nx, ny, lensU, lensV, p, weight, axes[1], axes[2], rendering_ != 0);
  if (!ray.valid) return ray;
  const Vector d = KUtils::normalize(ray.direction);
  if (tMin && clipOn_) {
    // The camera looks along -z, so a ray that is level or points backwards never meets the
    // planes. Both ends then go to 1e18, which also avoids dividing by a z near zero. Otherwise,
    // with near 10 and d.z = -0.5, tMin is 20.
    if (d.z > -1e-6f) {
      *tMin = *tMax = 1e18;
    } else {
      // Distances along the ray to the planes z = -near and z = -far.
      *tMin = -clipNear_ / d.z;
      *tMax = -clipFar_ / d.z;
    }
  }
  // The move to world space comes after clipping, because the clip planes are planes of constant z
  // only in camera space.
  ray.origin = frame.cameraToWorld.transformPoint(ray.origin);
  ray.direction = frame.cameraToWorld.transformVector(d);
  return ray;
}

int PhysicalCameraImage::getRay(double x, double y, double time, float lensU, float lensV, KUtils::Ray& ray,
                                double& tMin, double& tMax, KUtils::RayDerivatives& derivatives,
                                KUtils::Color& weight) {
  tMin = 0.0;
  tMax = 1e18;
  // Works on a copy, so the caller's weight stays unchanged when the function returns 0.
  KUtils::Color vignetted = weight;
  const LensRay main = cameraRayInWorld(x, y, lensU, lensV, time, &vignetted, &tMin, &tMax);
  constexpr double step = 0.01;
  // The neighbours share the main ray's lens sample and time, so the differences measure the pixel
  // step alone. They pass no weight, which leaves vignetting applied just once, and no clip range.
  const LensRay left = cameraRayInWorld(x - step, y, lensU, lensV, time, nullptr, nullptr, nullptr);
  const LensRay right = cameraRayInWorld(x + step, y, lensU, lensV, time, nullptr, nullptr, nullptr);
  const LensRay above = cameraRayInWorld(x, y - step, lensU, lensV, time, nullptr, nullptr, nullptr);
  const LensRay below = cameraRayInWorld(x, y + step, lensU, lensV, time, nullptr, nullptr, nullptr);
  if (!main.valid || !left.valid || !right.valid || !above.valid || !below.valid) return 0;
  ray = KUtils::Ray(main.origin, main.direction);
  // The neighbours lie 2 * 0.01 pixels apart, so a difference is multiplied by 50 to give the
  // change per pixel.
  const float inverse = float(1.0 / (2.0 * step));
  derivatives.dPdx = (right.origin - left.origin) * inverse;
  derivatives.dPdy = (below.origin - above.origin) * inverse;
  derivatives.dDdx = (right.direction - left.direction) * inverse;
  derivatives.dDdy = (below.direction - above.direction) * inverse;
  weight = vignetted;
  return 1;
}

KUtils::ScreenPosition PhysicalCameraImage::mapToScreen(const Vector& point) {
  const KeloFrameData& frame = *coreRenderer_->getFrameData();
  KUtils::ScreenPosition position{-1.0f, -1.0f};
  lensScreenPosition(frame.worldToCamera.transformPoint(point), interpolateCameraParams(records_, 0.0),
                     frame.imageWidth, frame.imageHeight, frame.pixelAspect, position.x, position.y);
  return position;
}

void PhysicalCameraImage::renderBegin(KeloRenderer* renderer) {
  // Set before the notification, so that a dependent that asks rendering() while handling it gets
  // the new state.
  rendering_ = 1;
  camera_.NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  using namespace params;
  IParamBlock2& parameters = block();
  KUtils::KeloSequenceParams& sequence = renderer->getSequenceData()->params;
  // The parameter table doesn't make these three animatable, so reading them at time 0 is enough.
  sequence.dof_on = parameters.GetInt(use_dof, 0);
  sequence.moblur_on = parameters.GetInt(use_moblur, 0);
  const int samples = parameters.GetInt(subdivs, 0);
  sequence.dof_subdivs = samples;
  sequence.moblur_qmc_minSamples = samples;
  sequence.reserved29 = samples;
  coreRenderer_ = renderer;
}

void PhysicalCameraImage::renderEnd(KeloRenderer*) {
  rendering_ = 0;
  camera_.NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void PhysicalCameraImage::frameBegin(KeloRenderer* renderer) {
  using namespace params;
  KeloSequenceData& sequence = *renderer->getSequenceData();
  KeloFrameData& frame = *renderer->getFrameData();
  KUtils::KeloSequenceParams& settings = sequence.params;
  const int count = settings.moblur_on ? std::max(settings.moblur_geomSamples, 1) : 1;
  // The records keep their memory from frame to frame, grown in steps of 100.
  constexpr size_t growth = 100;
  // A count of 1 reserves 100 records and a count of 150 reserves 200; a later, smaller count
  // keeps that memory.
  if (records_.capacity() < size_t(count)) records_.reserve((size_t(count) / growth + 1) * growth);
  records_.resize(size_t(count));
  const TimeValue frameTime = TimeValue(frame.time);
  // A single record sits at the frame time. The branch also keeps count - 1 from being a zero
  // divisor below.
  if (count == 1) {
    records_[0] = evaluateCameraParams(block(), frameTime, currentSurroundings(frameTime));
  } else {
    // Samples the interval that the frame holds on entry, before the switch below rewrites it.
    // Both ends are included: 5 samples fall at 0, 1/4, 1/2, 3/4 and 1 of the way.
    const double start = frame.shutterStart, end = frame.shutterEnd;
    for (int i = 0; i < count; ++i) {
      const TimeValue t = TimeValue(start + (end - start) * i / (count - 1));
      records_[size_t(i)] = evaluateCameraParams(block(), t, currentSurroundings(t));
    }
  }
  cameraType_ = block().GetInt(type, 0);
  frame.fov = cameraFieldOfView(frameTime);
  if (settings.moblur_on) {
    // Offset and duration are in frames here and become ticks. With 160 ticks per frame, a
    // duration of 0.5 and an offset of 0.25, the shutter runs from t + 40 to t + 120 for a movie
    // camera, t - 80 to t for a video camera and t to t + 80 for a still one.
    const double ticks = GetTicksPerFrame(), duration = records_[0].shutterDuration, t = frame.time;
    settings.moblur_duration = float(duration);
    switch (cameraType_) {
      case movieCamera: {
        const double offset = ticks * records_[0].shutterOffset;
        settings.moblur_bias = 0.0f;
        frame.shutterStart = t + offset;
        frame.shutterEnd = t + (offset + ticks * duration);
        break;
      }
      case videoCamera:
        settings.moblur_bias = 1.0f;
        frame.shutterEnd = t;
        frame.shutterStart = t - ticks * duration;
        break;
      default:
        settings.moblur_bias = 0.0f;
        frame.shutterStart = t;
        frame.shutterEnd = t + ticks * duration;
        break;
    }
  }
  // Read once per frame at the frame time, so an animated clip range stays fixed across the
  // shutter.
  clipOn_ = block().GetInt(clip_on, frameTime);
  clipNear_ = block().GetFloat(clip_near, frameTime);
  clipFar_ = block().GetFloat(clip_far, frameTime);
}

KUtils::Color PhysicalCameraImage::getColorMultiplier() {
  const CameraParams p = interpolateCameraParams(records_, 0.0);
  return KUtils::Color(p.colorMultiplier[0], p.colorMultiplier[1], p.colorMultiplier[2]);
}

// frameBegin calls this too, so a render also replaces the view record.
float PhysicalCameraImage::cameraFieldOfView(TimeValue t) {
  viewRecord_ = evaluateCameraParams(block(), t, currentSurroundings(t));
  const Vector up(0.0f, 1.0f, 0.0f), view(0.0f, 0.0f, 1.0f);
  const LensRay left = physicalLensRay(-0.5, 0.0, 0.0f, 0.0f, viewRecord_, nullptr, up, view, rendering_ != 0);
  const LensRay right = physicalLensRay(0.5, 0.0, 0.0f, 0.0f, viewRecord_, nullptr, up, view, rendering_ != 0);
  // The directions needn't have unit length, so the dot product is divided by both lengths.
  // Rounding can still carry it just past 1 or -1, where acos gives NaN, hence the clamp. The
  // upper limit is about 178.2 degrees.
  const double dot =
      double(left.direction * right.direction) / (double(left.direction.length()) * right.direction.length());
  return float(std::min(std::acos(std::clamp(dot, -1.0, 1.0)), 3.1101768));
}

}  // namespace lensik
