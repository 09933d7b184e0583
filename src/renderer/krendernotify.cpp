/*
 * Opens the settings dialog and turns the host's change messages into updates of its rollouts.
 * NotifyRefChanged sorts out the messages that matter, keeps the view node pointer and the
 * irradiance preset right, and hands the rest to reactToChange. That method picks by parameter id
 * between applying state rules, rebuilding the set of rollouts and adjusting linked values. Both
 * depend on the renderer's dialog pointer, which is set only while a dialog exists.
 */
#include "renderer/krender.h"

#include "foundation/klmaxrendprog.h"
#include "host/inode.h"
#include "host/paramblock.h"
#include "host/parammap2.h"
#include "renderer/krendermodule.h"
#include "renderer/krenderparamdlg.h"
#include "renderer/rolloutdlgproc.h"
#include "renderer/rollouttable.h"

#include <algorithm>
#include <string>

using namespace settings;
namespace ids = rollouts::ids;

namespace {

// The blocks whose changes the rollouts follow: those of the rollouts but the rQMC sampler, the
// quasi-Monte Carlo GI and the fixed sampler, and the retired block 3.
bool watchedBlock(BlockID id) {
  // This is a list of exclusions: an id that is not named counts as watched, so a new block is
  // followed unless it is added here.
  switch (id) {
    case aboutBlockId:
    case motionBlurBlockId:
    case qmcBlockId:
    case qmcGIBlockId:
    case fixedSamplerBlockId: return false;
    default: return true;
  }
}

}  // namespace

RendParamDlg* KRender::CreateParamDialog(IRendParams* ir, BOOL prog) {
  // Null tells the host that there are no rollouts to show. Otherwise the dialog registers itself
  // with the renderer in its constructor, so the pointer is not stored here.
  if (prog || ir == nullptr) return nullptr;
  return new KRenderParamDlg(*this, ir);
}

RefResult KRender::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message) {
  // A host callback: nothing may escape to the host.
  try {
    // The view node is held as a reference too, so its messages arrive here. Only its deletion
    // matters: the pointer is cleared so that nothing uses a dead node afterwards.
    if (target != nullptr && target == static_cast<RefTargetHandle>(viewNode)) {
      if (message == REFMSG_TARGET_DELETED) viewNode = nullptr;
      return REF_SUCCEED;
    }
    auto* block = dynamic_cast<IParamBlock2*>(target);
    // The cast gives null for a null target and for anything that is not a parameter block. The
    // search then limits the reaction to this renderer's own blocks.
    if (block == nullptr || std::find(std::begin(blocks), std::end(blocks), block) == std::end(blocks) ||
        !watchedBlock(block->ID()))
      return REF_SUCCEED;
    // Read before the SetValue below touches the same block, so that the later steps still work
    // with the parameter that caused this call.
    const ParamID param = block->LastNotifyParamID();
    const auto& watched = rollouts::irradiancePresetWatched;
    IParamMap2* map = block->GetMap();
    // Changing a value that a preset governs puts the preset back to 0, because the values no
    // longer match it. This comes before the dialog test, so it also holds for changes made with
    // no dialog open. The flag movingSettings suspends it while upgradeSettings migrates a loaded
    // scene.
    if (!movingSettings && block->ID() == irradianceMapBlockId &&
        std::find(std::begin(watched), std::end(watched), param) != std::end(watched)) {
      block->SetValue(gi_irradmap_preset, 0, 0);
      if (map) map->Invalidate(gi_irradmap_preset);
    }
    if (paramDlg == nullptr || map == nullptr) return REF_SUCCEED;
    reactToChange(block, map, param);
  } catch (...) {
    rendererLog().logMessage(0, 10, "Exception while updating the render settings rollouts.\n");
  }
  return REF_SUCCEED;
}

void KRender::reactToChange(IParamBlock2* block, IParamMap2* map, ParamID param) {
  const int rollout = rollouts::rolloutOfBlock(block->ID());
  HWND page = map->GetHWnd();
  const TimeValue t = 0;
  // The caller has made sure that the dialog and the map exist. A parameter without a case needs
  // no follow-up.
  switch (param) {
    case dof_on: case moblur_on: case dof_sides_on: case camera_type: case camera_overrideFOV:
    case system_frameStamp_on: case system_region_lockSize: case colorMapping_type:
    case caustics_on: case caustics_mode: case casutics_autoSave:
    case environment_gi_on: case environment_rr_on: case environment_refract_on:
    case photonMap_mode: case photonMap_autoDist: case photonMap_autoSave:
    case gi_irradmap_showCalcPhase: case adv_irradmap_autoSave: case gi_irradmap_preset:
    case gi_irradmap_detail_on: case gi_irradmap_detail_scale:
    case options_reflectionRefraction: case options_limitDepth: case options_maps: case options_filterMaps:
    case options_overrideMtl_on:
    case output_on: case output_saveRawFile: case output_useram: case output_splitgbuffer: case output_getsetsfrommax:
    case displacement_overrideMax: case displacement_viewDependent: case displacement_relative:
    case lightcache_filter_type: case lightcache_scale: case lightcache_mode: case lightcache_prefilter_on:
    case lightcache_autoSave: case lightcache_adaptiveTracing:
    case twoLevel_useQMCSamplerThresh: case filter_on:
      paramDlg->applyRules(rollout);
      break;
    case gi_on: case gi_primary_type: case gi_secondary_type:
      // The set is rebuilt first because applyRules skips a rollout that has no map. Changing the
      // primary engine from 0 to 3, for example, removes the irradiance map rollout, unless it was
      // already gone, and makes sure the light cache one is there before its rules are applied.
      paramDlg->updateRolloutSet();
      for (int index : {rollouts::gi, rollouts::irradianceMap, rollouts::photonMap, rollouts::lightCache,
                        rollouts::qmcGI})
        paramDlg->applyRules(index);
      break;
    case imageSampler_type:
      paramDlg->updateRolloutSet();
      paramDlg->applyRules(rollouts::imageSampler);
      break;
    case system_region_x:
      // With the lock on, y copies x: entering 64 for x makes y 64 as well. The y parameter has no
      // case of its own, so the nested notification ends in the default branch and cannot loop.
      if (block->GetInt(system_region_lockSize, t)) {
        block->SetValue(system_region_y, t, block->GetInt(system_region_x, t));
        map->Invalidate(system_region_y);
      }
      break;
    case adv_irradmap_mode: {
      paramDlg->applyRules(rollout);
      const int mode = block->GetInt(adv_irradmap_mode, t);
      const char* loadName = block->GetStr(adv_irradmap_loadFileName, t);
      // The user is asked only when no file is named yet. Cancelling the file dialog leaves the
      // name empty and the mode as chosen.
      if ((mode == 2 || mode == 7) && (loadName == nullptr || loadName[0] == '\0')) {
        if (std::optional<std::string> chosen =
                chooseFile(page, "Load irradiance map", rollouts::irradianceMapFiles, "", false)) {
          removeFrameNumber(*chosen);
          block->SetValue(adv_irradmap_loadFileName, t, chosen->c_str());
          map->Invalidate(adv_irradmap_loadFileName);
        }
      } else if (mode == 6) {
        // Auto save is switched on whether or not the user then picks a file. An existing
        // auto-save name is kept without asking.
        block->SetValue(adv_irradmap_autoSave, t, 1);
        const char* autoName = block->GetStr(adv_irradmap_autoSaveFileName, t);
        if (autoName == nullptr || autoName[0] == '\0')
          if (std::optional<std::string> chosen =
                  chooseFile(page, "Auto save irradiance map", rollouts::irradianceMapFiles, "", true)) {
            block->SetValue(adv_irradmap_autoSaveFileName, t, chosen->c_str());
            showFileName(page, ids::irradianceAutoSaveFile, chosen->c_str());
          }
        map->Invalidate(adv_irradmap_autoSave);
      }
      break;
    }
    case caustics_loadFileName:
      showFileName(page, ids::causticsLoadFile, block->GetStr(caustics_loadFileName, t));
      break;
    case output_rawFileName: case options_overrideMtl_mtl:
      map->Invalidate(param);
      break;
    case output_splitfilename:
      SetDlgItemTextA(page, ids::splitFileLabel, block->GetStr(output_splitfilename, t));
      break;
    case system_keloLog_file: {
      const char* name = block->GetStr(system_keloLog_file, t);
      // An empty name leaves the log where it is.
      if (name && name[0]) rendererLog().redirectLog(name);
      map->Invalidate(param);
      break;
    }
    default: break;
  }
}
