/*
 * Moves settings values from the blocks older scenes kept them in to their present blocks, and
 * supplies the callbacks that run after a scene load. The moves are data: tables list a target
 * block, a source block and the parameter ids, and one template function walks a table against the
 * blocks the renderer returns. Only the motion-blur sample count is converted rather than copied,
 * between the two tables of the first migration. The callbacks hand over to the renderer or to the
 * distributed renderer and hold no upgrade logic themselves.
 */
#include "renderer/settingsupgrade.h"

#include "host/paramblock.h"
#include "renderer/krender.h"
#include "renderer/krendermodule.h"
#include "renderer/maxdistrend.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Shared by the whole process and stored as given, not counted: two calls that set it are undone
// by a single call with 0.
int silentMode = 0;

// Parameters copied from one block into another, each to the same id unless sourceId says.
struct Copy {
  ParamID id;
  ParamID sourceId;
};

// One pair of blocks and the parameters to carry across; a pair may appear in more than one table,
// as camera and motion blur do.
struct Migration {
  BlockID into;
  BlockID from;
  std::vector<Copy> params;
};

// The retired motion-blur block's sample count, which the QMC minimum replaces.
constexpr ParamID oldMotionBlurSamples = 67;

using namespace settings;

const Migration migrationA[] = {
    {irradianceMapBlockId,
     giBlockId,
     {{gi_irradmap_minRate, gi_irradmap_minRate},
      {gi_irradmap_maxRate, gi_irradmap_maxRate},
      {gi_irradmap_subdivs, gi_irradmap_subdivs},
      {gi_irradmap_interpSamples, gi_irradmap_interpSamples},
      {gi_irradmap_preset, gi_irradmap_preset},
      {gi_irradmap_colorThreshold, gi_irradmap_colorThreshold},
      {gi_irradmap_normalThreshold, gi_irradmap_normalThreshold},
      {gi_irradmap_distThreshold, gi_irradmap_distThreshold},
      {gi_irradmap_showSamples, gi_irradmap_showSamples},
      {gi_irradmap_showCalcPhase, gi_irradmap_showCalcPhase},
      {gi_irradmap_showDirectLight, gi_irradmap_showDirectLight}}},
    {cameraBlockId,
     dofFilterBlockId,
     {{dof_on, dof_on},
      {dof_distance, dof_distance},
      {dof_shutter, dof_shutter},
      {dof_subdivs, dof_subdivs},
      {dof_getFromCamera, dof_getFromCamera}}},
    {imageSamplerBlockId, dofFilterBlockId, {{filter_on, filter_on}}},
    {cameraBlockId,
     motionBlurBlockId,
     {{moblur_duration, moblur_duration},
      {moblur_on, moblur_on},
      {moblur_geomSamples, moblur_geomSamples},
      {moblur_intervalCenter, moblur_intervalCenter}}},
};

// The two QMC GI values show why a copy needs two ids: they sit under 19 and 23 in the GI block
// but under 204 and 205 in their own.
const Migration migrationALast[] = {
    {cameraBlockId,
     motionBlurBlockId,
     {{moblur_prepassSamples, moblur_prepassSamples}, {moblur_geometryParticles, moblur_geometryParticles}}},
    {qmcGIBlockId, giBlockId, {{qmcgi_subdivs, 19}, {qmcgi_depth, 23}}},
};

const Migration migrationB[] = {
    {fixedSamplerBlockId, imageSamplerBlockId, {{fixedRate_subdivs, fixedRate_subdivs}}},
    {adaptiveQMCSamplerBlockId,
     imageSamplerBlockId,
     {{twoLevel_baseSubdivs, twoLevel_baseSubdivs}, {twoLevel_fineSubdivs, twoLevel_fineSubdivs}}},
    {adaptiveSubdivisionSamplerBlockId,
     imageSamplerBlockId,
     {{adaptiveSubdivision_minRate, adaptiveSubdivision_minRate},
      {adaptiveSubdivision_maxRate, adaptiveSubdivision_maxRate},
      {adaptiveSubdivision_threshold, adaptiveSubdivision_threshold},
      {adaptiveSubdivision_rand, adaptiveSubdivision_rand},
      {imageSampler_outline, imageSampler_outline},
      {imageSampler_mtlID, imageSampler_mtlID},
      {imageSampler_normal, imageSampler_normal},
      {imageSamper_normal_threshold, imageSamper_normal_threshold},
      {imageSampler_zvalue, imageSampler_zvalue},
      {imageSampler_zvalue_threshold, imageSampler_zvalue_threshold}}},
};

template <std::size_t N>
void run(const KRender& renderer, const Migration (&migrations)[N]) {
  for (const Migration& migration : migrations) {
    IParamBlock2* into = renderer.getBlock(migration.into);
    IParamBlock2* from = renderer.getBlock(migration.from);
    // A missing block on either side skips just this pair, so the remaining pairs of the table are
    // still copied.
    if (into == nullptr || from == nullptr) continue;
    for (const Copy& copy : migration.params) into->Assign(copy.id, from, copy.sourceId);
  }
}

}  // namespace

void SettingsUpgradeCallback::proc(ILoad*) {
  renderer->upgradeSettings();
  // The object must come from new, and nothing may touch it after this call; the renderer pointer
  // is therefore used first.
  delete this;
}

void ServerLoadCallback::proc(ILoad*) {
  maxDistRend().endSceneLoad();
  delete this;
}

void setSilentMode(int silent) { silentMode = silent; }

int getSilentMode() { return silentMode; }

void runMigrationA(const KRender& renderer) {
  run(renderer, migrationA);
  IParamBlock2* camera = renderer.getBlock(cameraBlockId);
  IParamBlock2* motionBlur = renderer.getBlock(motionBlurBlockId);
  if (camera != nullptr && motionBlur != nullptr) {
    const int samples = motionBlur->GetInt(oldMotionBlurSamples);
    // The new minimum is the whole part of the square root of the old count plus one: 15 gives 4,
    // and 6 gives 2 from 2.64. Adding 1.0 computes in double, so a huge count cannot overflow, and
    // the clamp keeps a negative count from reaching the square root, giving 0.
    camera->SetValue(moblur_qmc_minSamples, 0, static_cast<int>(std::floor(std::sqrt(std::max(samples + 1.0, 0.0)))));
  }
  run(renderer, migrationALast);
}

void runMigrationB(const KRender& renderer) {
  // Every pair in the table reads from this block, so without it there is nothing to copy.
  if (renderer.getBlock(imageSamplerBlockId) == nullptr) return;
  run(renderer, migrationB);
}
