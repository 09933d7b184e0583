#include "sobrane/kelocamerasampler.h"

#include "sobrane/kelocontext.h"
#include "sobrane/keloframedata.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/rendercamera.h"

#include <cmath>

namespace KUtils {

void KeloCameraSampler::traceCamera(double x, double y, double a, double b, KeloContext& context) {
  if (RenderCamera* camera = context.getSequenceData()->renderCamera) {
    traceRenderCamera(*camera, x, y, a, b, context);
    return;
  }
  const KeloFrameData& frame = *context.getFrameData();
  initRayContext(context);
  // The image covers the crop window of the output frame, both in output pixels: the whole frame
  // for most renders, a part of it for crop and blow-up renders. A frame without an output size
  // is all image.
  float frameWidth = static_cast<float>(frame.imageWidth), frameHeight = static_cast<float>(frame.imageHeight);
  float left = 0.0f, top = 0.0f, stepX = 1.0f, stepY = 1.0f;
  if (frame.outputWidth > 0 && frame.outputHeight > 0 && frame.imageWidth > 0 && frame.imageHeight > 0) {
    frameWidth = static_cast<float>(frame.outputWidth);
    frameHeight = static_cast<float>(frame.outputHeight);
    left = frame.cropX;
    top = frame.cropY;
    stepX = frame.cropWidth / static_cast<float>(frame.imageWidth);
    stepY = frame.cropHeight / static_cast<float>(frame.imageHeight);
  }
  // Camera space looks down -z with +y up; image y grows downwards. k is the view-plane extent of
  // one output pixel at distance 1.
  float halfWidth = 0.5f * frameWidth;
  float k = std::tan(0.5f * frame.fov) / halfWidth;
  float aspect = frame.pixelAspect > 0.0f ? frame.pixelAspect : 1.0f;
  float cx = (left + static_cast<float>(x) * stepX - halfWidth) * k;
  float cy = -(top + static_cast<float>(y) * stepY - 0.5f * frameHeight) * k / aspect;
  const Transform& toWorld = frame.cameraToWorld;
  Ray camera;
  RayDerivatives derivatives;
  if (frame.orthographic) {
    float s = frame.orthoScale;
    camera = Ray(toWorld.transformPoint(Vector(cx * s, cy * s, 0.0f)), toWorld.transformVector(Vector(0.0f, 0.0f, -1.0f)));
    derivatives.dPdx = toWorld.transformVector(Vector(k * stepX * s, 0.0f, 0.0f));
    derivatives.dPdy = toWorld.transformVector(Vector(0.0f, -k * stepY * s / aspect, 0.0f));
  } else {
    camera = Ray(toWorld.offs, toWorld.transformVector(Vector(cx, cy, -1.0f)));
    derivatives.dDdx = toWorld.transformVector(Vector(k * stepX, 0.0f, 0.0f));
    derivatives.dDdy = toWorld.transformVector(Vector(0.0f, -k * stepY / aspect, 0.0f));
  }
  Ray moved;
  transformRay(moved, camera, a);
  context.setRay(x, y, moved, static_cast<float>(a), 0.0, 1e18, &derivatives, Color(1.0f, 1.0f, 1.0f));
  context.traceCurrentRay();
}

void KeloCameraSampler::traceRenderCamera(RenderCamera& camera, double x, double y, double a, double b,
                                          KeloContext& context) {
  initRayContext(context);
  // The lens is sampled only with depth of field on: otherwise every ray leaves its centre.
  float lensU = 0.0f, lensV = 0.0f;
  if (context.getSequenceData()->params.dof_on) {
    lensU = static_cast<float>(b);
    lensV = context.getQMCValue();
  }
  Ray ray;
  double tMin = 0.0, tMax = 1e18;
  RayDerivatives derivatives;
  Color weight(1.0f, 1.0f, 1.0f);
  if (!camera.getRay(x, y, a, lensU, lensV, ray, tMin, tMax, derivatives, weight)) return;
  Ray moved;
  transformRay(moved, ray, a);
  context.setRay(x, y, moved, static_cast<float>(a), tMin, tMax, &derivatives, weight);
  context.traceCurrentRay();
  const Color scale = weight * context.getRenderer()->getCameraMultiplier();
  context.resultColor *= scale;
  context.backgroundColor *= scale;
}

void KeloCameraSampler::transformPoint(Vector& out, const Vector& p, double) { out = p; }

void KeloCameraSampler::transformVector(Vector& out, const Vector& v, double) { out = v; }

void KeloCameraSampler::transformRay(Ray& out, const Ray& ray, double) { out = ray; }

void KeloCameraSampler::initRayContext(KeloContext& context) {
  context.rayFlags = rayFlagCamera;
  context.rayDepth = 0;
  context.giDepth = 0;
}

void KeloCameraSampler::renderBegin(KeloRenderer*) {}

void KeloCameraSampler::renderEnd(KeloRenderer*) {}

void KeloCameraSampler::frameBegin(KeloRenderer*) {}

void KeloCameraSampler::frameEnd(KeloRenderer*) {}

}  // namespace KUtils
