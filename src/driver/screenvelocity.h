// The screen-space motion of a camera ray's hit over one frame, which the driver's velocity
// channels write.
#pragma once

#include "sobrane/transform.h"
#include "sobrane/vector.h"

#include <array>

class RayContext;

// The hit's motion over one frame, as pixel steps along the image's x and y and a distance along
// the ray: the camera's part, with cameraMotion taking a world point to where the camera 8 ticks
// later sees it (scaled to a frame and reversed), plus the object's own motion from the context's
// channel record. Zero when the context feeds no channels; x and y 0 when the ray's pixel steps
// at the hit span (almost) no area; z 0 for a ray without direction.
KUtils::Vector screenVelocity3(const RayContext& context, const KUtils::Transform& cameraMotion);
// x and y of screenVelocity3.
std::array<float, 2> screenVelocity(const RayContext& context, const KUtils::Transform& cameraMotion);
