/*
 * Turns either a modifier's parameter block or the renderer's own displacement parameters into one
 * settings record for a mesh. Lengths such as amount, shift and water level are first multiplied
 * by a factor that may depend on the size of the mesh. Both sources set the same fields, so a
 * record used again keeps nothing from its previous fill, and the height range is derived last
 * from the scaled values.
 */
#include "displacement/displacementsettings.h"

#include <algorithm>

#include "displacement/kelodisplacementmod.h"
#include "geometry/staticmeshinfo.h"
#include "host/paramblock.h"
#include "sobrane/kelosequenceparams.h"
#include "sobrane/progresscallback.h"

float displacementBoxScale(const StaticMeshInfo& mesh, const KUtils::Transform& placement, bool relative) {
  if (!relative) return 1.0f;
  const KUtils::Box box = mesh.getBBox();
  if (box.isEmpty()) return 1.0f;
  // With a placed diagonal 50 long the factor is 5, so an amount of 2 becomes 10 world units.
  return placement.transformVector(box.pmax - box.pmin).length() / 10.0f;
}

void fillDisplacementSettings(DisplacementSettings& settings, KeloDisplacementMod* modifier, const StaticMeshInfo& mesh,
                              const KUtils::Transform& placement, TimeValue t, const KUtils::KeloSequenceParams& params,
                              KUtils::ProgressCallback* log, const char* instanceName) {
  settings.modifier = modifier;
  // A modifier without a parameter block is treated like no modifier at all, which is why the
  // other branch clears settings.modifier again.
  if (IParamBlock2* block = modifier ? modifier->GetParamBlock(0) : nullptr) {
    const float scale = displacementBoxScale(mesh, placement, block->GetInt(dm_relativeToBBox, 0) != 0);
    settings.amount = block->GetFloat(dm_amount, t) * scale;
    settings.shift = block->GetFloat(dm_shift, t) * scale;
    // The "off" value stays unscaled, so it is the same -1e20 for every mesh size.
    settings.waterLevel = block->GetInt(dm_waterLevelOn, t) ? block->GetFloat(dm_waterLevelValue, t) * scale : -1e20f;
    settings.useObjectMtl = block->GetInt(dm_useObjectMtl, t);
    settings.edgeLength = block->GetFloat(dm_edgeLength, t);
    settings.maxSubdivs = block->GetInt(dm_maxSubdivs, t);
    settings.minSubdivs = block->GetInt(dm_minSubdivs, t);
    settings.tightBounds = block->GetInt(dm_tightBounds3d, t);
    settings.keepContinuity = block->GetInt(dm_keepContinuity, t);
    settings.edgeThresh = block->GetFloat(dm_edgeThresh, t);
    settings.viewDependent = block->GetInt(dm_viewDependent, t);
    settings.filterMap = block->GetInt(dm_filterMap, t);
    settings.filterBlur = block->GetFloat(dm_filterBlur, t);
    settings.isSubdivision = block->GetInt(dm_type, 0) == displacementSubdiv;
    modifier->updateForRender(t, t);
  } else {
    settings.modifier = nullptr;
    const float scale = displacementBoxScale(mesh, placement, params.displacement_relative != 0);
    settings.amount = params.displacement_amount * scale;
    settings.shift = 0.0f;
    // There is no modifier to supply a map here, so the heights come from the node's material.
    settings.useObjectMtl = 1;
    settings.waterLevel = -1e20f;
    settings.edgeLength = params.displacement_edgeLength;
    settings.maxSubdivs = params.displacement_maxSubdivs;
    // Nothing reads the minimum without a modifier; it keeps the parameter's default.
    settings.minSubdivs = 8;
    settings.tightBounds = params.displacement_tightBounds;
    settings.edgeThresh = 0.1f;
    settings.keepContinuity = 0;
    settings.filterBlur = 0.001f;
    settings.viewDependent = params.displacement_viewDependent;
    settings.filterMap = 1;
    settings.isSubdivision = 0;
    if (log) log->logMessage(0, 30000, "Using displacement amount %g for '%s'\n", settings.amount, instanceName);
  }
  // A negative amount puts the far end below shift: shift 1 and amount -3 give the range -2 to 1,
  // so the ends have to be sorted.
  settings.minDisplacement = std::min(settings.shift, settings.shift + settings.amount);
  settings.maxDisplacement = std::max(settings.shift, settings.shift + settings.amount);
}
