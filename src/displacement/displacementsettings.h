// The settings of a 3D-displaced render mesh, read each frame from the node's displacement
// modifier, or from the renderer's displacement settings for a material that asks for
// displacement without a modifier.
#pragma once

#include "host/interval.h"
#include "sobrane/transform.h"

class KeloDisplacementMod;
class StaticMeshInfo;

namespace KUtils {
class ProgressCallback;
class KeloSequenceParams;
}  // namespace KUtils

struct DisplacementSettings {
  float amount = 0.0f;      // world units, scaled
  float shift = 0.0f;       // scaled
  int useObjectMtl = 0;     // heights from the node material's own displacement
  float waterLevel = -1e20f;  // scaled; -1e20 when off
  int minSubdivs = 8;
  int keepContinuity = 0;   // blend heights across face edges
  float edgeThresh = 0.1f;
  int filterMap = 1;
  int isSubdivision = 0;    // "type" 2; otherwise 3D mapping
  float filterBlur = 0.001f;
  KeloDisplacementMod* modifier = nullptr;  // null: the renderer's settings
  int viewDependent = 1;    // edgeLength in pixels, else in world units
  int maxSubdivs = 256;
  float edgeLength = 4.0f;
  int tightBounds = 1;
  float minDisplacement = 0.0f;  // min(shift, shift + amount)
  float maxDisplacement = 0.0f;  // max(shift, shift + amount)
};

// The factor of world-unit displacement values: a tenth of the length of the mesh's local box
// diagonal turned by the 3x3 part of placement when relative is set; 1 otherwise (also for a
// mesh without vertices).
float displacementBoxScale(const StaticMeshInfo& mesh, const KUtils::Transform& placement, bool relative);

// Fills settings for a mesh placed by placement at time t. With a modifier, from its block at t
// ("relativeToBBox" and "type" at time 0), then the modifier's updateForRender(t, t); without,
// from the renderer's displacement settings in params, logging the amount used for instanceName
// at level 30000 when log is given. Then the height range.
void fillDisplacementSettings(DisplacementSettings& settings, KeloDisplacementMod* modifier, const StaticMeshInfo& mesh,
                              const KUtils::Transform& placement, TimeValue t, const KUtils::KeloSequenceParams& params,
                              KUtils::ProgressCallback* log, const char* instanceName);
