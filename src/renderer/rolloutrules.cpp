/*
 * Decides which controls of a rollout page are enabled, shown or relabelled, from the values in
 * its parameter block. applyRolloutRules() picks the function for the page; most of these first
 * switch a whole group by the page's main setting and then narrow single controls, so the order of
 * calls within them matters. Several pages also read the GI block, which belongs to another page.
 * The kernel-dependent controls are set by updateFilterKernelUI(), which the dialog procedure also
 * calls directly after a kernel change.
 */
#include "renderer/rolloutrules.h"

#include "host/classdirectory.h"
#include "host/coreinterface.h"
#include "host/customcontrols.h"
#include "host/filterkernel.h"
#include "host/paramblock.h"
#include "host/parammap2.h"
#include "renderer/krender.h"
#include "renderer/rollouttable.h"

#include <initializer_list>

using namespace settings;
namespace ids = rollouts::ids;

namespace {

// Ids without a control on the page are skipped, so enableParam() can be used for parameters that
// have no label.
void enableControl(IParamMap2* map, int id, bool on) {
  if (HWND control = GetDlgItem(map->GetHWnd(), id)) EnableWindow(control, on);
}

// A parameter's controls and its label.
void enableParam(IParamMap2* map, ParamID param, bool on) {
  map->Enable(param, on);
  enableControl(map, rollouts::labelId(param), on);
}

// Parameter controls are hidden through the map, but the label is a plain window the map does not
// handle, so it is shown or hidden separately.
void showParam(IParamMap2* map, ParamID param, bool on) {
  map->Show(param, on);
  ShowWindow(GetDlgItem(map->GetHWnd(), rollouts::labelId(param)), on ? SW_SHOW : SW_HIDE);
}

void setText(IParamMap2* map, int id, const char* text) { SetDlgItemTextA(map->GetHWnd(), id, text); }

void enableParams(IParamMap2* map, std::initializer_list<ParamID> params, bool on) {
  for (ParamID param : params) enableParam(map, param, on);
}

// Every control of the page but the one with id except.
void enablePage(IParamMap2* map, bool on, int except = -1) {
  for (HWND child = GetWindow(map->GetHWnd(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (GetDlgCtrlID(child) != except) EnableWindow(child, on);
}

// Whether a spinner's value is a world distance or a plain number.
void setSpinnerUnits(IParamMap2* map, ParamID param, bool world) {
  const ParamDef* def = map->GetParamBlock()->GetParamDef(param);
  // Needs both ids: the first is the edit field and the second its spinner. Parameters with fewer
  // controls are left alone.
  if (def == nullptr || def->ctrl_count < 2) return;
  HWND page = map->GetHWnd();
  if (ISpinnerControl* spinner = GetISpinner(GetDlgItem(page, def->ctrl_IDs[1]))) {
    // Linking again with another edit type changes how the field reads and shows its number: in
    // the scene's units for a world distance, as a bare float otherwise.
    spinner->LinkToEdit(GetDlgItem(page, def->ctrl_IDs[0]), world ? EDITTYPE_UNIVERSE : EDITTYPE_FLOAT);
    ReleaseISpinner(spinner);
  }
}

void frameBufferRules(IParamBlock2* block, IParamMap2* map) {
  const bool on = block->GetInt(output_on);
  // Control 1097 is left out, so it keeps its own state while output_on greys the rest of the
  // page.
  enablePage(map, on, 1097);
  // With output on, everything was just enabled, and the rules below take away what does not
  // apply. With output off they must not run, or they would enable controls again.
  if (!on) return;
  const bool raw = block->GetInt(output_saveRawFile);
  enableParams(map, {output_genpreview, output_rawFileName}, raw);
  enableControl(map, ids::rawBrowse, raw);
  // Splitting counts only while the memory frame buffer is on; a split flag left set with
  // output_useram off enables nothing.
  const bool split = block->GetInt(output_useram) && block->GetInt(output_splitgbuffer);
  enableParams(map, {output_splitRGB, output_splitAlpha}, split);
  enableControl(map, ids::splitBrowse, split);
  enableControl(map, ids::splitFileLabel, split);
  // Without the memory frame buffer the split switch itself goes grey too, not just the settings
  // under it.
  if (!block->GetInt(output_useram)) {
    enableParam(map, output_splitgbuffer, false);
    enableControl(map, ids::splitGroup, false);
  }
  // Size fields and size buttons work only when the size is not taken from the host's own
  // settings.
  const bool ownSize = !block->GetInt(output_getsetsfrommax);
  enableParams(map, {output_width, output_height, output_aspect}, ownSize);
  for (WORD button : ids::sizeButtons) enableControl(map, button, ownSize);
}

void globalSwitchesRules(IParamBlock2* block, IParamMap2* map) {
  const bool rr = block->GetInt(options_reflectionRefraction);
  enableParam(map, options_limitDepth, rr);
  // Depends on both switches: with reflection and refraction off, the depth stays grey even if the
  // limit is still ticked. The indirect map filter below follows the same pattern.
  enableParam(map, options_maxDepth, rr && block->GetInt(options_limitDepth));
  const bool maps = block->GetInt(options_maps);
  enableParam(map, options_filterMaps, maps);
  enableParam(map, options_mtl_filterMaps_indirect, maps && block->GetInt(options_filterMaps));
  const bool override = block->GetInt(options_overrideMtl_on);
  enableParam(map, options_overrideMtl_mtl, override);
  enableControl(map, ids::overrideExclude, override);
}

void imageSamplerRules(KRender& renderer, IParamBlock2* block, IParamMap2* map) {
  const bool on = block->GetInt(filter_on);
  enableControl(map, ids::filterKernel, on);
  enableControl(map, ids::filterKernelLabel, on);
  enableControl(map, ids::filterComment, on);
  enableParams(map, {filter_size, filter_paramA, filter_paramB, filter_paramC}, on);
  // Must come after the group is enabled, because it greys the size again for kernels of fixed
  // size and rebinds the three parameter controls.
  updateFilterKernelUI(renderer, map);
}

void irradianceMapRules(KRender& renderer, IParamBlock2* block, IParamMap2* map) {
  IParamBlock2* giBlock = renderer.getBlock(giBlockId);
  // The page is live only while GI is on and its primary type is 0, both read from the GI page's
  // block, so a change there alters this page's state.
  const bool on = giBlock->GetInt(gi_on) && giBlock->GetInt(gi_primary_type) == 0;
  enablePage(map, on);
  const int mode = block->GetInt(adv_irradmap_mode);
  // A mode outside the description table gives an empty text instead of reading past its end.
  setText(map, ids::irradianceModeText,
          mode >= 0 && mode < rollouts::irradianceModeCount ? rollouts::irradianceModeDescriptions[mode] : "");
  // Set even when the page is disabled, so the spinner's units match the scale whenever the page
  // is seen.
  setSpinnerUnits(map, gi_irradmap_detail_radius, block->GetInt(gi_irradmap_detail_scale) == 1);
  if (!on) return;
  enableParam(map, gi_irradmap_showDirectLight, block->GetInt(gi_irradmap_showCalcPhase));
  // The preset's own parameters can be edited only with the custom preset, 0 or below; a preset
  // such as 3 locks them to the values it wrote.
  for (ParamID param : rollouts::irradiancePresetParams)
    enableParam(map, param, block->GetInt(gi_irradmap_preset) <= 0);
  // Modes 2, 5 and 7 have no auto-saving. Mode 7, for example, greys that group and enables the
  // file name and the interpolation frames; mode 5 enables none of these.
  const bool autoSaveGroup = mode != 2 && mode != 5 && mode != 7;
  enableParam(map, adv_irradmap_autoSave, autoSaveGroup);
  enableParam(map, adv_irradmap_switchToSavedMap, autoSaveGroup && block->GetInt(adv_irradmap_autoSave));
  enableControl(map, ids::irradianceAutoSaveBrowse, autoSaveGroup);
  enableControl(map, ids::irradianceAutoSaveFile, autoSaveGroup);
  enableParam(map, gi_irradmap_interpFrames, mode == 7);
  const bool fromFile = mode == 2 || mode == 7;
  enableParam(map, adv_irradmap_loadFileName, fromFile);
  enableControl(map, ids::irradianceBrowse, fromFile);
  enableParams(map, {gi_irradmap_detail_radius, gi_irradmap_detail_subdivsMult, gi_irradmap_detail_scale},
               block->GetInt(gi_irradmap_detail_on));
}

void photonMapRules(KRender& renderer, IParamBlock2* block, IParamMap2* map) {
  IParamBlock2* giBlock = renderer.getBlock(giBlockId);
  // Unlike the irradiance map, this page is live when either the primary or the secondary type is
  // 1.
  const bool on = giBlock->GetInt(gi_on) &&
                  (giBlock->GetInt(gi_primary_type) == 1 || giBlock->GetInt(gi_secondary_type) == 1);
  enableParams(map,
               {photonMap_bounces, photonMap_searchDist, photonMap_maxPhotons, photonMap_convert,
                photonMap_interpSamples, photonMap_mode, photonMap_multiplier, photonMap_autoDist,
                photonMap_convexHullEstimate, photonMap_dontDelete, photonMap_autoSave, photonMap_switchToSavedMap,
                photonMap_retraceCorners, photonMap_storeDirectLight, photonMap_retraceBounces,
                photonMap_loadFileName, photonMap_maxDensity, photonMap_showCalcPhase},
               on);
  enableControl(map, ids::photonAutoSaveBrowse, on);
  if (!on) return;
  // The distance is typed in only when it is not worked out automatically.
  enableParam(map, photonMap_searchDist, !block->GetInt(photonMap_autoDist));
  // In mode 1 the auto-save controls are off; in other modes the switch to the saved map also
  // needs auto-saving ticked.
  const bool newMap = block->GetInt(photonMap_mode) != 1;
  enableParam(map, photonMap_autoSave, newMap);
  enableParam(map, photonMap_switchToSavedMap, newMap && block->GetInt(photonMap_autoSave));
  enableControl(map, ids::photonAutoSaveBrowse, newMap);
}

void causticsRules(IParamBlock2* block, IParamMap2* map) {
  const bool on = block->GetInt(caustics_on);
  enableParams(map,
               {caustics_searchDist, caustics_maxPhotons, caustics_mode, caustics_multiplier, caustics_dontDelete,
                casutics_autoSave, caustics_switchToSavedMap, caustics_maxDensity, caustics_showCalcPhase},
               on);
  // These buttons and file labels are not parameters, so the map cannot enable them and they are
  // reached by id.
  for (WORD id : {ids::causticsSave, ids::causticsLoadFile, ids::causticsBrowse, ids::causticsAutoSaveFile,
                  ids::causticsAutoSaveBrowse})
    enableControl(map, id, on);
  if (!on) return;
  // Narrows the group enabled above: mode 1 turns auto-saving and its browse button off again.
  const bool newMap = block->GetInt(caustics_mode) != 1;
  enableParam(map, casutics_autoSave, newMap);
  enableParam(map, caustics_switchToSavedMap, newMap && block->GetInt(casutics_autoSave));
  enableControl(map, ids::causticsAutoSaveBrowse, newMap);
}

void environmentRules(IParamBlock2* block, IParamMap2* map) {
  enableParams(map, {environment_gi_color, environment_gi_color_multiplier, environment_gi_map, environment_gi_map_on},
               block->GetInt(environment_gi_on));
  const bool rr = block->GetInt(environment_rr_on);
  enableParams(map,
               {environment_rr_color, environment_rr_color_multiplier, environment_rr_map, environment_rr_map_on,
                environment_refract_on},
               rr);
  // The refraction settings need both switches: with the reflection override off they are grey
  // even while the refraction flag is still set.
  enableParams(map,
               {environment_refract_color, environment_refract_color_multiplier, environment_refract_map,
                environment_refract_map_on},
               rr && block->GetInt(environment_refract_on));
}

void colorMappingRules(IParamBlock2* block, IParamMap2* map) {
  const int type = block->GetInt(colorMapping_type);
  // The same two parameters serve each mapping type under other names. Types up to 3 show dark and
  // bright multipliers, 4 and 5 "Multiplier:" with "Inverse gamma:", and 6 upwards "Multiplier:"
  // with "Burn value:".
  const char* dark = type <= 3 ? "Dark multiplier:" : "Multiplier:";
  const char* bright = type <= 3 ? "Bright multiplier:" : type <= 5 ? "Inverse gamma:" : "Burn value:";
  setText(map, rollouts::labelId(colorMapping_darkMult), dark);
  setText(map, rollouts::labelId(colorMapping_brightMult), bright);
}

void cameraRules(IParamBlock2* block, IParamMap2* map) {
  enableParam(map, camera_fov, block->GetInt(camera_overrideFOV));
  const int type = block->GetInt(camera_type);
  if (type != 6) {
    enableParam(map, camera_cyl_height, type == 3);
    enableParams(map, {camera_fish_autoDistance, camera_fish_distance, camera_fish_curve}, type == 5);
  }
  const bool dof = block->GetInt(dof_on);
  enableParams(map, {dof_distance, dof_shutter, dof_subdivs, dof_getFromCamera, dof_bias, dof_sides_on, dof_anisotropy},
               dof);
  // Enabled after the main depth-of-field group, since these two also need the sides switch, whose
  // own control is part of that group.
  enableParams(map, {dof_sides_num, dof_sides_rotation}, dof && block->GetInt(dof_sides_on));
  enableParams(map, {moblur_duration, moblur_intervalCenter, moblur_bias, moblur_qmc_minSamples},
               block->GetInt(moblur_on));
}

void displacementRules(IParamBlock2* block, IParamMap2* map) {
  const bool viewDependent = block->GetInt(displacement_viewDependent);
  // A relative amount is a plain factor and an absolute one a scene distance, so the flag is
  // inverted. Edge length likewise is a distance only when it does not depend on the view.
  setSpinnerUnits(map, displacement_amount, !block->GetInt(displacement_relative));
  setSpinnerUnits(map, displacement_edgeLength, !viewDependent);
  const bool override = block->GetInt(displacement_overrideMax);
  enableParams(map,
               {displacement_edgeLength, displacement_viewDependent, displacement_maxSubdivs,
                displacement_tightBounds, displacement_amount, displacement_relative},
               override);
  // The pixel label applies only to a view-dependent edge length, and only while the override
  // makes that field editable.
  enableControl(map, ids::displacementPixels, override && viewDependent);
}

void systemRules(IParamBlock2* block, IParamMap2* map) {
  // With the sizes locked together, the second region size cannot be set on its own.
  enableParam(map, system_region_y, !block->GetInt(system_region_lockSize));
  const bool stamp = block->GetInt(system_frameStamp_on);
  enableParams(map, {system_frameStamp_string, system_frameStamp_fullWidth}, stamp);
  enableControl(map, ids::stampFont, stamp);
  // The justification list is reached by its id here, so its label has to be enabled separately as
  // well.
  enableControl(map, ids::stampJustify, stamp);
  enableControl(map, rollouts::labelId(system_frameStamp_justify), stamp);
}

// Takes no block of its own, since both conditions come from the GI page; the depth also needs
// secondary type 2.
void qmcGIRules(KRender& renderer, IParamMap2* map) {
  IParamBlock2* giBlock = renderer.getBlock(giBlockId);
  const bool on = giBlock->GetInt(gi_on);
  enableParam(map, qmcgi_subdivs, on);
  enableParam(map, qmcgi_depth, on && giBlock->GetInt(gi_secondary_type) == 2);
}

void lightCacheRules(KRender& renderer, IParamBlock2* block, IParamMap2* map) {
  const bool world = block->GetInt(lightcache_scale) == 1;
  // Scale 1 measures sample and filter size in the scene's units; otherwise they are plain
  // numbers, and the pixel labels beside them are shown.
  setSpinnerUnits(map, lightcache_sampleSize, world);
  setSpinnerUnits(map, lightcache_filter_size, world);
  for (WORD id : {ids::sampleSizePixels, ids::filterSizePixels})
    ShowWindow(GetDlgItem(map->GetHWnd(), id), world ? SW_HIDE : SW_SHOW);
  const int filter = block->GetInt(lightcache_filter_type);
  // The two filter settings exclude each other: type 1 shows the interpolation samples, type 2 the
  // filter size, and other types neither.
  showParam(map, lightcache_filter_size, filter == 2);
  showParam(map, lightcache_interpSamples, filter == 1);
  const bool on = renderer.getBlock(giBlockId)->GetInt(gi_on);
  // Goes through the whole block by index, so a parameter added to it follows the GI switch
  // without a change here. The exceptions below must come later, or this loop would undo them.
  for (int i = 0; i < block->NumParams(); ++i) enableParam(map, block->IndextoID(i), on);
  for (WORD id : {ids::lightCacheSave, ids::lightCacheBrowse, ids::lightCacheAutoSaveFile, ids::lightCacheAutoSaveBrowse})
    enableControl(map, id, on);
  if (!on) return;
  enableParam(map, lightcache_prefilter_samples, block->GetInt(lightcache_prefilter_on));
  enableParam(map, lightcache_adaptiveTracing_dirsOnly, block->GetInt(lightcache_adaptiveTracing));
  // Mode 2 reads the map from a file: the file name and its browse button come on, and auto-saving
  // goes off. In other modes it is the reverse.
  const bool fromFile = block->GetInt(lightcache_mode) == 2;
  enableParam(map, lightcache_autoSave, !fromFile);
  enableParam(map, lightcache_switchToSavedMap, !fromFile && block->GetInt(lightcache_autoSave));
  enableControl(map, ids::lightCacheAutoSaveBrowse, !fromFile);
  enableParam(map, lightcache_loadFileName, fromFile);
  enableControl(map, ids::lightCacheBrowse, fromFile);
}

}  // namespace

// Works from the stored values alone, so it can be run again after any change. An index without a
// case leaves its page as it is.
void applyRolloutRules(KRender& renderer, int index, IParamMap2* map) {
  IParamBlock2* block = map->GetParamBlock();
  switch (index) {
    case rollouts::frameBuffer: frameBufferRules(block, map); break;
    case rollouts::globalSwitches: globalSwitchesRules(block, map); break;
    case rollouts::imageSampler: imageSamplerRules(renderer, block, map); break;
    case rollouts::gi:
      enableParams(map,
                   {gi_primary_type, gi_primary_multiplier, gi_refractCaustics, gi_reflectCaustics, gi_secondary_type,
                    gi_secondary_multiplier, gi_saturation, gi_contrast, gi_contrast_base, gi_saveMapsPerFrame},
                   block->GetInt(gi_on));
      break;
    case rollouts::irradianceMap: irradianceMapRules(renderer, block, map); break;
    case rollouts::photonMap: photonMapRules(renderer, block, map); break;
    case rollouts::caustics: causticsRules(block, map); break;
    case rollouts::environment: environmentRules(block, map); break;
    case rollouts::colorMapping: colorMappingRules(block, map); break;
    case rollouts::camera: cameraRules(block, map); break;
    case rollouts::displacement: displacementRules(block, map); break;
    case rollouts::system: systemRules(block, map); break;
    case rollouts::qmcGI: qmcGIRules(renderer, map); break;
    case rollouts::lightCache: lightCacheRules(renderer, block, map); break;
    case rollouts::adaptiveQMCSampler:
      // This page's own threshold is used only when the sampler's shared one is not.
      enableParam(map, twoLevel_threshold, !block->GetInt(twoLevel_useQMCSamplerThresh));
      break;
    default: break;
  }
}

void updateFilterKernelUI(KRender& renderer, IParamMap2* map) {
  FilterKernel* kernel = renderer.getFilterKernel();
  // With no kernel there is nothing to describe, and the controls keep their last state.
  if (kernel == nullptr) return;
  // A kernel of a class the host does not list has no entry to show its parameters by.
  if (GetCOREInterface()->GetDllDir().ClassDir().FindClass(FILTER_KERNEL_CLASS_ID, kernel->ClassID()) == nullptr) {
    for (ParamID param : {filter_paramA, filter_paramB, filter_paramC}) {
      map->Show(param, FALSE);
      setText(map, rollouts::labelId(param), "");
    }
    return;
  }
  setText(map, ids::filterComment, kernel->GetDefaultComment());
  IParamBlock2* block = map->GetParamBlock();
  // The size is editable only when filtering is on and the kernel allows it, which narrows what
  // imageSamplerRules() enabled.
  enableParam(map, filter_size, block->GetInt(filter_on) && kernel->IsVariableSz());
  const long count = kernel->GetNFilterParams();
  // Shows the kernel's parameter on a control, or hides the control and empties its label.
  auto bind = [&](ParamID param, long kernelParam) {
    // A kernelParam of -1 or one past the kernel's count means that the control has nothing to
    // show.
    const bool has = kernelParam >= 0 && kernelParam < count;
    // Shows the label and control together first, then map->Show() hides just the control when
    // there is no parameter; the label stays visible but empty.
    showParam(map, param, true);
    map->Show(param, has);
    setText(map, rollouts::labelId(param), has ? kernel->GetFilterParamName(kernelParam) : "");
  };
  // A two-dimensional kernel needs the first control for its second size, so its own parameters
  // move along by one: 0 goes to B and 1 to C. Otherwise they start at A, and C stays empty; a
  // kernel with one parameter then shows A alone.
  if (kernel->Is2DKernel()) {
    showParam(map, filter_paramA, true);
    setText(map, rollouts::labelId(filter_paramA), "Size Y:");
    bind(filter_paramB, 0);
    bind(filter_paramC, 1);
  } else {
    bind(filter_paramA, 0);
    bind(filter_paramB, 1);
    bind(filter_paramC, -1);
  }
  // Redraws the four fields, since the controls may have been hidden or given another meaning
  // above.
  for (ParamID param : {filter_size, filter_paramA, filter_paramB, filter_paramC}) map->Invalidate(param);
}
