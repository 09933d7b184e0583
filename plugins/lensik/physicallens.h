// The physical camera's lens in camera space (looking along -z, x right, y up): rays from normalised
// film positions through a thin lens with distortion, lens shift and vignetting, the screen
// position of camera-space points, and the blend of camera records over the shutter.
#pragma once

#include "cameraparams.h"

#include "sobrane/color.h"
#include "sobrane/vector.h"

#include <vector>

namespace lensik {

using KUtils::Vector;

struct LensRay {
  Vector origin{0.0f, 0.0f, 0.0f};
  Vector direction{0.0f, 0.0f, 0.0f};  // not normalised
  bool valid = false;
};

// The ray of film position (nx, ny) (the image spans -0.5 to 0.5 across its width) through lens
// sample (lensU, lensV). up and view are the camera's world axes, which the automatic lens shift
// follows; the shift only applies with shifted set (while rendering: the viewport tilts the camera
// instead). With weight, vignetting multiplies it. Invalid without an image distance, and where
// the distortion leaves no real depth.
LensRay physicalLensRay(double nx, double ny, float lensU, float lensV, const CameraParams& p, KUtils::Color* weight,
                        const Vector& up, const Vector& view, bool shifted);

// The root of R^3 + p R - p = 0 that the cubic distortion divides by: the real root, or the
// smallest positive of three (1e18 when none is positive).
double solveLensCubic(double p);

// The lens shift that makes vertical lines parallel for a camera whose world up axis is up and
// view axis is view. 0 for a camera looking straight up or down, where no shift can.
float automaticLensShift(const Vector& up, const Vector& view);

// The pixel position of camera-space point c in an image of width by height pixels with pixel
// aspect; (-1, -1) for a point at or behind the lens plane.
void lensScreenPosition(const Vector& c, const CameraParams& p, int width, int height, float aspect, float& x,
                        float& y);

// The record at normalised time tau (0 to 1) of records spread evenly over the shutter: float
// fields blended between the two around it, integer fields those of the earlier one.
CameraParams interpolateCameraParams(const std::vector<CameraParams>& records, double tau);

}  // namespace lensik
