// The core's records of one frame: what the renderer fills before renderImage, and what the core
// reports back about the image it rendered.
#pragma once

#include <cstdint>

#include "sobrane/color.h"
#include "sobrane/transform.h"

class Bitmap;

namespace KUtils {

// One frame or field, filled by the renderer; the fields keep the renderer's record order. The
// renderer's own record appends the host's view parameters.
class KeloFrameData {
public:
  double time = 0.0;           // ticks
  double shutterStart = 0.0;   // motion-blur interval, ticks
  double shutterEnd = 0.0;
  int frameNumber = 0;
  Transform worldToCamera{1};  // three rows of the 3x3 part, then the translation
  Transform cameraToWorld{1};  // its translation is the camera position
  float fov = 1.5707964f;      // horizontal field of view, radians
  float envRangeNear = 0.0f, envRangeFar = 1e18f;
  float focusDistance = 200.0f;
  float dofShutter = 0.0f;
  float dofSidesRotation = 0.0f;
  int manualClip = 0;
  float clipNear = 0.0f, clipFar = 1e18f;
  int orthographic = 0;        // nonzero: parallel projection
  float orthoScale = 1.0f;     // parallel projections: half the view width per tan(fov / 2)
  int explicitScale = 0;
  float cylinderHeight = 0.0f;
  int fishAutoDistance = 0;
  float fishDistance = 0.0f;
  float fishCurve = 0.0f;
  int viewFlag = 0;            // 1 for a viewport view, 0 for a camera or light node
  Color ambient{0.0f, 0.0f, 0.0f};
  Color background{0.0f, 0.0f, 0.0f};
  Color globalLightLevel{1.0f, 1.0f, 1.0f};
  Color giColor{0.0f, 0.0f, 0.0f};
  Color reflectColor{0.0f, 0.0f, 0.0f};
  Color refractColor{0.0f, 0.0f, 0.0f};
  float cropX = 0.0f, cropWidth = 1.0f, cropY = 0.0f, cropHeight = 1.0f;
  int outputWidth = 0, outputHeight = 0;
  int imageWidth = 0, imageHeight = 0;  // a single field has half the image's height
  // The rectangle to render; a width or height of 0 or less renders the whole image.
  int regionX = 0, regionWidth = 0, regionY = 0, regionHeight = 0;
  float pixelAspect = 1.0f;    // halved for a single field
  int fieldMask = 3;           // 3 whole frame, 1 or 2 one field
  int fieldOrder = 0;
  int firstPass = 1;
  float darkMult = 1.0f, brightMult = 1.0f;
  Bitmap* targetBitmap = nullptr;
  int lastPass = 1;            // 0 after the first of two fields
  int bitmapWidth = 0, bitmapHeight = 0, gbufferChannelMask = 0;
  Bitmap* frameBitmap = nullptr;
  int nodeView = 0;            // 1 when the view comes from a camera or light node: the camera moves
};

// Passed to renderImage; the core reports what it rendered. The renderer neither fills nor reads it.
class KeloImageData {
public:
  int width = 0, height = 0;       // the image, pixels
  int regionCount = 0;             // regions of the bucket order
  int regionsDone = 0;             // regions handed to the region-done callback
  uint64_t sampleCount = 0;        // camera samples traced
  int aborted = 0;                 // nonzero when the frame stopped early
};

}  // namespace KUtils
