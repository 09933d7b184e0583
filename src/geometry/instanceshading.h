// The parts of instance shading that run on a context after KRenderInstance::fullShade has
// shaded the hit (the instance's own entries are members of KRenderInstance).
#pragma once

namespace KUtils {
class KeloContext;
}  // namespace KUtils

// Paints a matte hit (the context, a RayContext, with its current instance set): the background
// along the ray, darkened by the shadows of the instance's lights and tinted towards the matte's
// shadow colour by its shadow brightness, and optionally the shadows into alpha. Nothing without
// surface properties or an instance.
void evalMatteSurface(KUtils::KeloContext& context);

// A matte's alpha contribution a: alpha scaled by a and alpha transparency blended towards 1 for
// a >= 0; for a < 0 alpha 0 and alpha transparency 1 + a - a * T.
void applyAlphaContribution(KUtils::KeloContext& context, float a);
