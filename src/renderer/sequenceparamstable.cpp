/*
 * Fills the renderer's flat parameter record from one table that ties each entry to the setting it
 * comes from and to two columns of fixed values. Resetting and the material-editor setup both walk
 * the table through writeFixed, each with its own column, while reading the scene's settings walks
 * it through readSetting and fetches values from the parameter blocks. Entries that depend on
 * several settings, or need converting, are worked out after that loop from values it has just
 * stored, so the loop has to come first. A row without a value in the chosen column leaves its
 * entry alone, which makes the result depend on what the record held before.
 */
#include "renderer/sequenceparamstable.h"

#include "host/paramblock.h"
#include "renderer/settingsschema.h"
#include "sobrane/kelosequenceparams.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <variant>

namespace {

using Params = KUtils::KeloSequenceParams;
using IntField = int Params::*;
using FloatField = float Params::*;
using TextField = const char* Params::*;

// A fixed value of an entry, or none (the entry keeps what it holds). Text entries take 0 for
// null.
struct Fixed {
  // Leaves the cell unset, so writeFixed skips the entry.
  constexpr Fixed() = default;
  // Deliberately not explicit: a table cell can then be a bare number, and 0 becomes a set value
  // of zero, distinct from none.
  constexpr Fixed(double value) : set(true), value(value) {}
  // A separate flag is needed because no number is free to mean "nothing": the table uses 0, -1
  // and -3 as real values.
  bool set = false;
  double value = 0.0;
};

// Placed in a cell to keep the entry's current value. With it, imageSampler_type is untouched by
// the mtlEdit column but goes to 0 through the reset column.
constexpr Fixed none;

// One entry of the record. Rows are built by position, so the order of these members must match
// the order of the cells in the table, and the two Fixed columns are easy to swap unnoticed
// because they share a type.
struct Row {
  // Which alternative is held follows from the declared type of the Params member, so the table
  // never names a type. Changing a member from int to float moves it to the other conversion and
  // the other getter by itself; a member of a fourth type would not compile here.
  std::variant<IntField, FloatField, TextField> field;
  BlockID block;  // 0: not read from a setting here
  // Meaningful only together with block, and left at 0 in computed rows, where readSequenceParams
  // does not look at it.
  ParamID param;
  // Column written by setMtlEditSequenceParams.
  Fixed mtlEdit;
  // Column written by resetSequenceParams.
  Fixed reset;
};

using namespace settings;

// Short names keep the table rows readable. COMPUTED shares the id type with the real blocks, so
// no real block may have the id 0: readSequenceParams would skip its rows.
constexpr BlockID IS = imageSamplerBlockId, FIX = fixedSamplerBlockId,
                  AQ = adaptiveQMCSamplerBlockId, AS = adaptiveSubdivisionSamplerBlockId,
                  CAM = cameraBlockId, GI = giBlockId, QGI = qmcGIBlockId,
                  IM = irradianceMapBlockId, PM = photonMapBlockId, LC = lightCacheBlockId,
                  CA = causticsBlockId, SYS = systemBlockId, QMC = qmcBlockId,
                  GB = gbufferBlockId, GS = globalSwitchesBlockId, DISP = displacementBlockId,
                  FB = frameBufferBlockId, COMPUTED = 0;

// The entries in record order. Computed entries (block 0) are filled after the table; the
// two material-editor values that depend on antialiasing are set by setMtlEditSequenceParams.
const Row rows[] = {
    {&Params::filter_on, IS, filter_on, 0, 0},
    {&Params::imageSampler_type, IS, imageSampler_type, none, 0},
    {&Params::fixedRate_subdivs, FIX, fixedRate_subdivs, 1, 1},
    {&Params::twoLevel_baseSubdivs, AQ, twoLevel_baseSubdivs, 1, 1},
    {&Params::twoLevel_fineSubdivs, AQ, twoLevel_fineSubdivs, 3, 4},
    {&Params::twoLevel_threshold, COMPUTED, 0, 0.005, 0.01},
    {&Params::adaptiveSubdivision_minRate, AS, adaptiveSubdivision_minRate, -1, -1},
    {&Params::adaptiveSubdivision_maxRate, AS, adaptiveSubdivision_maxRate, none, 2},
    {&Params::adaptiveSubdivision_threshold, AS, adaptiveSubdivision_threshold, 0.1, 0.1},
    {&Params::adaptiveSubdivision_rand, AS, adaptiveSubdivision_rand, 0, 1},
    {&Params::imageSampler_showSamples, COMPUTED, 0, 0, 0},
    {&Params::imageSampler_outline, AS, imageSampler_outline, 0, 1},
    {&Params::imageSampler_mtlID, AS, imageSampler_mtlID, 0, 0},
    {&Params::imageSampler_normal, AS, imageSampler_normal, 0, 0},
    {&Params::imageSamper_normal_threshold, AS, imageSamper_normal_threshold, 1.0, 0.1},
    {&Params::imageSampler_zvalue, AS, imageSampler_zvalue, 0, 0},
    {&Params::imageSampler_zvalue_threshold, AS, imageSampler_zvalue_threshold, 5.0, 0},
    {&Params::camera_type, CAM, camera_type, 0, 0},
    {&Params::dof_on, CAM, dof_on, 0, 0},
    {&Params::dof_subdivs, CAM, dof_subdivs, 3, 6},
    {&Params::dof_bias, CAM, dof_bias, none, 0},
    {&Params::dof_sides_on, CAM, dof_sides_on, none, 0},
    {&Params::dof_sides_num, CAM, dof_sides_num, none, 5},
    {&Params::dof_anisotropy, CAM, dof_anisotropy, none, 0},
    {&Params::moblur_on, CAM, moblur_on, 0, 0},
    {&Params::moblur_geomSamples, CAM, moblur_geomSamples, 2, 2},
    {&Params::moblur_geomStep, COMPUTED, 0, 0, 0},
    {&Params::moblur_qmc_minSamples, CAM, moblur_qmc_minSamples, 1, 6},
    {&Params::reserved29, COMPUTED, 0, 1, 6},
    {&Params::reserved30, COMPUTED, 0, 0.01, none},
    {&Params::reserved31, COMPUTED, 0, 0.0, none},
    {&Params::reserved32, COMPUTED, 0, 1, none},
    {&Params::reserved33, COMPUTED, 0, 1, none},
    {&Params::reserved34, COMPUTED, 0, 0.01, none},
    {&Params::moblur_prepassSamples, CAM, moblur_prepassSamples, 1, 1},
    {&Params::moblur_duration, COMPUTED, 0, 1.0, 1.0},
    {&Params::moblur_intervalCenter, CAM, moblur_intervalCenter, none, 0.5},
    {&Params::moblur_geometryParticles, CAM, moblur_geometryParticles, 0, 0},
    {&Params::moblur_bias, CAM, moblur_bias, 0.0, 0},
    {&Params::gi_on, GI, gi_on, 0, 0},
    {&Params::gi_refractCaustics, GI, gi_refractCaustics, 0, 1},
    {&Params::gi_reflectCaustics, GI, gi_reflectCaustics, 0, 0},
    {&Params::gi_saturation, GI, gi_saturation, none, 1.0},
    {&Params::gi_contrast, GI, gi_contrast, none, 1.0},
    {&Params::gi_contrast_base, GI, gi_contrast_base, none, 0.5},
    {&Params::gi_primary_type, GI, gi_primary_type, 0, 0},
    {&Params::gi_primary_multiplier, GI, gi_primary_multiplier, 1.0, 1.0},
    {&Params::gi_secondary_type, GI, gi_secondary_type, 0, 2},
    {&Params::gi_secondary_multiplier, GI, gi_secondary_multiplier, 1.0, 1.0},
    {&Params::qmcgi_subdivs, QGI, qmcgi_subdivs, 8, 8},
    {&Params::qmcgi_depth, COMPUTED, 0, 1, 3},
    {&Params::gi_saveMapsPerFrame, GI, gi_saveMapsPerFrame, 0, 0},
    {&Params::gi_irradmap_minRate, IM, gi_irradmap_minRate, -3, -3},
    {&Params::gi_irradmap_maxRate, IM, gi_irradmap_maxRate, -2, 0},
    {&Params::gi_irradmap_subdivs, IM, gi_irradmap_subdivs, 15, 50},
    {&Params::gi_irradmap_interpSamples, IM, gi_irradmap_interpSamples, 20, 20},
    {&Params::adv_irradmap_calcInterpSamples, IM, adv_irradmap_calcInterpSamples, 15, 15},
    {&Params::gi_irradmap_colorThreshold, IM, gi_irradmap_colorThreshold, 0.8, 0.3},
    {&Params::gi_irradmap_normalThreshold, IM, gi_irradmap_normalThreshold, 0.5, 0.1},
    {&Params::gi_irradmap_distThreshold, IM, gi_irradmap_distThreshold, 0.15, 0.1},
    {&Params::gi_irradmap_showSamples, IM, gi_irradmap_showSamples, 0, 0},
    {&Params::adv_irradmap_interpolationType, IM, adv_irradmap_interpolationType, 0, 1},
    {&Params::adv_irradmap_mode, IM, adv_irradmap_mode, 0, 0},
    {&Params::adv_irradmap_dontDelete, IM, adv_irradmap_dontDelete, 1, 1},
    {&Params::adv_irradmap_randomize, IM, adv_irradmap_randomize, 1, 1},
    {&Params::gi_irradmap_showCalcPhase, IM, gi_irradmap_showCalcPhase, 1, 1},
    {&Params::gi_irradmap_showDirectLight, IM, gi_irradmap_showDirectLight, none, 0},
    {&Params::adv_irradmap_useCurrentPassSamples, IM, adv_irradmap_useCurrentPassSamples, none, 1},
    {&Params::adv_irradmap_autoSave, IM, adv_irradmap_autoSave, 0, 0},
    {&Params::adv_irradmap_autoSaveFileName, IM, adv_irradmap_autoSaveFileName, 0, 0},
    {&Params::adv_irradmap_lookupType, IM, adv_irradmap_lookupType, none, 3},
    {&Params::adv_irradmap_checkSampleVisibility, IM, adv_irradmap_checkSampleVisibility, none, 0},
    {&Params::adv_irradmap_limitSearchRange, IM, adv_irradmap_limitSearchRange, none, 0},
    {&Params::adv_irradmap_loadFileName, IM, adv_irradmap_loadFileName, none, 0},
    {&Params::gi_irradmap_detail_on, IM, gi_irradmap_detail_on, none, 0},
    {&Params::gi_irradmap_detail_radius, IM, gi_irradmap_detail_radius, none, 60.0},
    {&Params::gi_irradmap_detail_subdivsMult, IM, gi_irradmap_detail_subdivsMult, none, 0.3},
    {&Params::gi_irradmap_detail_scale, IM, gi_irradmap_detail_scale, none, 0},
    {&Params::gi_irradmap_previewMode, IM, gi_irradmap_previewMode, 0, 0},
    {&Params::gi_irradmap_interpFrames, IM, gi_irradmap_interpFrames, 0, 2},
    {&Params::photonMap_bounces, PM, photonMap_bounces, 1, 10},
    {&Params::photonMap_searchDist, PM, photonMap_searchDist, 0.0, 20.0},
    {&Params::photonMap_maxPhotons, PM, photonMap_maxPhotons, 1, 30},
    {&Params::photonMap_convert, PM, photonMap_convert, 1, 0},
    {&Params::photonMap_interpSamples, PM, photonMap_interpSamples, 1, 10},
    {&Params::photonMap_mode, PM, photonMap_mode, 0, 0},
    {&Params::photonMap_multiplier, PM, photonMap_multiplier, 1.0, 1.0},
    {&Params::photonMap_autoDist, PM, photonMap_autoDist, none, 1},
    {&Params::photonMap_convexHullEstimate, PM, photonMap_convexHullEstimate, none, 0},
    {&Params::photonMap_dontDelete, PM, photonMap_dontDelete, 1, 1},
    {&Params::photonMap_autoSave, PM, photonMap_autoSave, 0, 0},
    {&Params::photonMap_autoSaveFileName, PM, photonMap_autoSaveFileName, 0, 0},
    {&Params::photonMap_retraceCorners, PM, photonMap_retraceCorners, none, 0},
    {&Params::photonMap_retraceBounces, PM, photonMap_retraceBounces, none, 10},
    {&Params::photonMap_storeDirectLight, PM, photonMap_storeDirectLight, none, 1},
    {&Params::photonMap_maxDensity, PM, photonMap_maxDensity, none, 0},
    {&Params::photonMap_loadFileName, PM, photonMap_loadFileName, none, 0},
    {&Params::photonMap_showCalcPhase, PM, photonMap_showCalcPhase, none, 0},
    {&Params::lightcache_subdivs, LC, lightcache_subdivs, none, 1000},
    {&Params::lightcache_sampleSize, LC, lightcache_sampleSize, none, 0.02},
    {&Params::lightcache_filter_type, LC, lightcache_filter_type, none, 1},
    {&Params::lightcache_filter_size, LC, lightcache_filter_size, none, 0.06},
    {&Params::lightcache_bounces, LC, lightcache_bounces, none, 100},
    {&Params::lightcache_showCalcPhase, LC, lightcache_showCalcPhase, none, 1},
    {&Params::lightcache_storeDirectLight, LC, lightcache_storeDirectLight, none, 1},
    {&Params::lightcache_scale, LC, lightcache_scale, none, 0},
    {&Params::lightcache_mode, LC, lightcache_mode, 0, 0},
    {&Params::lightcache_loadFileName, LC, lightcache_loadFileName, none, 0},
    {&Params::lightcache_dontDelete, LC, lightcache_dontDelete, 1, 1},
    {&Params::lightcache_autoSave, LC, lightcache_autoSave, 0, 0},
    {&Params::lightcache_autoSaveFileName, LC, lightcache_autoSaveFileName, 0, 0},
    {&Params::lightcache_interpSamples, LC, lightcache_interpSamples, none, 5},
    {&Params::lightcache_prefilter_on, LC, lightcache_prefilter_on, none, 0},
    {&Params::lightcache_prefilter_samples, LC, lightcache_prefilter_samples, none, 10},
    {&Params::lightcache_useForGlossyRays, LC, lightcache_useForGlossyRays, none, 0},
    {&Params::lightcache_numPasses, LC, lightcache_numPasses, none, 4},
    {&Params::lightcache_adaptiveTracing, LC, lightcache_adaptiveTracing, none, 0},
    {&Params::lightcache_adaptiveTracing_dirsOnly, LC, lightcache_adaptiveTracing_dirsOnly, none,
     0},
    {&Params::caustics_on, CA, caustics_on, 0, 0},
    {&Params::caustics_searchDist, CA, caustics_searchDist, 1.0, 1e18},
    {&Params::caustics_maxPhotons, CA, caustics_maxPhotons, 0, 50},
    {&Params::caustics_multiplier, CA, caustics_multiplier, 1.0, 1.0},
    {&Params::caustics_maxDensity, CA, caustics_maxDensity, none, 0},
    {&Params::caustics_mode, CA, caustics_mode, none, 0},
    {&Params::caustics_dontDelete, CA, caustics_dontDelete, 1, 1},
    {&Params::casutics_autoSave, CA, casutics_autoSave, 0, 0},
    {&Params::caustics_autoSaveFileName, CA, caustics_autoSaveFileName, 0, 0},
    {&Params::caustics_loadFileName, CA, caustics_loadFileName, none, 0},
    {&Params::caustics_showCalcPhase, CA, caustics_showCalcPhase, 0, 0},
    {&Params::system_raycaster_maxLevels, SYS, system_raycaster_maxLevels, 60, 60},
    {&Params::system_raycaster_minLeafSize, SYS, system_raycaster_minLeafSize, 0.0, 0},
    {&Params::system_raycaster_faceLevelCoeff, SYS, system_raycaster_faceLevelCoeff, 2.0, 2.0},
    {&Params::system_raycaster_memLimit, SYS, system_raycaster_memLimit, 400, 400},
    {&Params::system_region_x, SYS, system_region_x, 32, 48},
    {&Params::system_region_y, COMPUTED, 0, 32, 48},
    {&Params::system_region_meaning, SYS, system_region_meaning, 0, 0},
    {&Params::system_region_sequence, SYS, system_region_sequence, 0, 0},
    {&Params::system_region_sequence_reverse, SYS, system_region_sequence_reverse, 0, 0},
    {&Params::reserved139, COMPUTED, 0, 0, 0},
    {&Params::qmc_timeIndependent, COMPUTED, 0, 0, 1},
    {&Params::qmc_importanceSampling, QMC, qmc_importanceSampling, 1.0, 1.0},
    {&Params::qmc_earlyTermination_amount, QMC, qmc_earlyTermination_amount, 0.95, 0.85},
    {&Params::qmc_earlyTermination_threshold, QMC, qmc_earlyTermination_threshold, 0.01, 0.01},
    {&Params::qmc_earlyTermination_minSamples, QMC, qmc_earlyTermination_minSamples, 5, 8},
    {&Params::qmc_subdivs_mult, QMC, qmc_subdivs_mult, 0.5, 1.0},
    {&Params::qmc_pathSampler_type, QMC, qmc_pathSampler_type, none, 0},
    {&Params::colorMapping_type, GB, colorMapping_type, 0, 0},
    {&Params::colorMapping_affectBackground, GB, colorMapping_affectBackground, 1, 1},
    {&Params::colorMapping_clampOutput, GB, colorMapping_clampOutput, 0, 0},
    {&Params::colorMapping_subpixel, GB, colorMapping_subpixel, 0, 0},
    {&Params::colorMapping_gamma, GB, colorMapping_gamma, 1.0, 1.0},
    {&Params::colorMapping_adaptationOnly, GB, colorMapping_adaptationOnly, none, 0},
    {&Params::options_displacement, GS, options_displacement, 0, 1},
    {&Params::reserved154, COMPUTED, 0, none, 1},
    {&Params::options_lights, GS, options_lights, 1, 1},
    {&Params::options_shadows, GS, options_shadows, 1, 1},
    {&Params::options_defaultLights, GS, options_defaultLights, 1, 1},
    {&Params::options_showGIOnly, GS, options_showGIOnly, none, 0},
    {&Params::options_hiddenLights, GS, options_hiddenLights, 1, 1},
    {&Params::options_reflectionRefraction, GS, options_reflectionRefraction, 1, 1},
    {&Params::options_limitDepth, GS, options_limitDepth, 0, 0},
    {&Params::options_maxDepth, GS, options_maxDepth, 2, 2},
    {&Params::options_maps, GS, options_maps, 1, 1},
    {&Params::options_filterMaps, GS, options_filterMaps, 1, 1},
    {&Params::options_mtl_filterMaps_indirect, GS, options_mtl_filterMaps_indirect, none, 0},
    {&Params::options_transpMaxLevels, GS, options_transpMaxLevels, 10, 50},
    {&Params::options_transpCutoff, GS, options_transpCutoff, 0.001, 0.001},
    {&Params::options_glossyEffects, GS, options_glossyEffects, 1, 1},
    {&Params::options_dontRenderImage, GS, options_dontRenderImage, 0, 0},
    {&Params::options_overrideMtl_on, GS, options_overrideMtl_on, none, 0},
    {&Params::options_ray_bias, GS, options_ray_bias, 0.0, 0},
    {&Params::system_optimizedAtmospherics, SYS, system_optimizedAtmospherics, 0, 1},
    {&Params::system_lowThreadPriority, SYS, system_lowThreadPriority, 1, 0},
    {&Params::options_geom_backfaceCull, GS, options_geom_backfaceCull, none, 0},
    {&Params::displacement_overrideMax, DISP, displacement_overrideMax, 0, 1},
    {&Params::displacement_edgeLength, DISP, displacement_edgeLength, 4.0, 4.0},
    {&Params::displacement_viewDependent, DISP, displacement_viewDependent, 1, 1},
    {&Params::displacement_maxSubdivs, DISP, displacement_maxSubdivs, 256, 256},
    {&Params::displacement_tightBounds, DISP, displacement_tightBounds, 1, 1},
    {&Params::displacement_amount, DISP, displacement_amount, none, 1.0},
    {&Params::displacement_relative, DISP, displacement_relative, none, 0},
    {&Params::output_on, FB, output_on, none, 0},
    {&Params::output_flags, COMPUTED, 0, none, 16},
    {&Params::output_rawExrUseHalf, FB, output_rawExrUseHalf, none, 1},
    {&Params::reserved185, COMPUTED, 0, none, 0},
};

// Stores a fixed value in the type the entry has. The int cast drops any fraction (0.8 would
// become 0) and needs a value within int range, so a cell such as 1e18 is only fit for a float
// entry. For text the number is ignored and the pointer becomes null whatever the cell says.
void write(Params& params, const Row& row, double value) {
  if (const IntField* field = std::get_if<IntField>(&row.field))
    params.*(*field) = static_cast<int>(value);
  else if (const FloatField* field = std::get_if<FloatField>(&row.field))
    params.*(*field) = static_cast<float>(value);
  else
    params.*std::get<TextField>(row.field) = nullptr;
}

// The column is passed as a pointer to member, so one loop serves both sets of values. Rows whose
// cell is none are passed over: with mtlEdit, lightcache_subdivs stays as it was, while with reset
// it becomes 1000.
void writeFixed(Params& params, Fixed Row::*column) {
  for (const Row& row : rows)
    if ((row.*column).set) write(params, row, (row.*column).value);
}

// The entry's C++ type picks the getter, so it has to agree with the type the parameter has in its
// block. Text entries receive just a pointer: the record does not own the characters, and they
// must stay alive for as long as the record is used.
void readSetting(Params& params, const Row& row, IParamBlock2& block) {
  if (const IntField* field = std::get_if<IntField>(&row.field))
    params.*(*field) = block.GetInt(row.param);
  else if (const FloatField* field = std::get_if<FloatField>(&row.field))
    params.*(*field) = block.GetFloat(row.param);
  else
    params.*std::get<TextField>(row.field) = block.GetStr(row.param);
}

// Ticks between two geometry samples over the motion-blur duration (in frames), rounded toward
// minus infinity in extended precision. Fewer than two samples have no step: 0.
int geometryStep(int ticksPerFrame, float duration, int samples) {
  // Also protects the division below, which would be by zero for a single sample.
  if (samples < 2) return 0;
  // The step is negative, and the sign is applied before rounding, so a fractional step grows in
  // size. With 160 ticks per frame, duration 0.5 and 4 samples it is -80 / 3 = -26.67, which floor
  // turns into -27; a plain cast to int would give -26.
  long double step = -static_cast<long double>(ticksPerFrame) * duration / (samples - 1);
  return static_cast<int>(std::floor(step));
}

// Output flags: 0x10 RAM image, 0x40 raw file (with 0x20 its preview), the previous-render mark
// in the low four bits; 0 without the frame buffer's output.
int outputFlags(IParamBlock2& output, IParamBlock2& system) {
  // Returns before the system block is read, so the previous-render bits are dropped too when
  // output is off.
  if (!output.GetInt(output_on)) return 0;
  // The mask keeps a larger setting from spilling into the flag bits above. For example, setting 2
  // with the RAM image, raw file and preview all on gives 0x2 + 0x10 + 0x40 + 0x20 = 0x72.
  int flags = system.GetInt(system_previousRender) & 0xF;
  if (output.GetInt(output_useram)) flags |= 0x10;
  if (output.GetInt(output_saveRawFile)) {
    flags |= 0x40;
    // Asked only inside the raw-file branch, so a preview setting left on has no effect while no
    // raw file is saved.
    if (output.GetInt(output_genpreview)) flags |= 0x20;
  }
  return flags;
}

}  // namespace

// The reset column has a value in all rows except reserved30 to reserved34, which keep what the
// record held. Text entries become null.
void resetSequenceParams(Params& params) { writeFixed(params, &Row::reset); }

// Many rows have none in this column, among them most light cache entries, so those keep their
// earlier values; a caller that needs them defined must have filled the record before. The four
// entries assigned below are none in the table as well, so the table pass does not set them.
void setMtlEditSequenceParams(Params& params, bool antialiasing) {
  writeFixed(params, &Row::mtlEdit);
  // Type 2 is the one for which readSequenceParams consults the adaptive subdivision block. With
  // antialiasing the rates then run from the table's -1 up to 2; without it the type is 0 and the
  // maximum rate 0.
  params.imageSampler_type = antialiasing ? 2 : 0;
  params.adaptiveSubdivision_maxRate = antialiasing ? 2 : 0;
  // String literals last for the whole program, so these two pointers never dangle. The auto-save
  // names, by contrast, are set to null by the table.
  params.adv_irradmap_loadFileName = "";
  params.photonMap_loadFileName = "";
}

// Refreshes just the four auto-save names and leaves the rest of the record alone. The blocks
// holding them must exist, since the looked-up pointer is dereferenced unchecked.
void readAutoSaveFileNames(Params& params, const SettingsBlocks& blocks) {
  // Block and parameter are compared as a pair because a parameter id identifies a parameter only
  // within its own block.
  constexpr std::pair<BlockID, ParamID> names[] = {{IM, adv_irradmap_autoSaveFileName},
                                                   {CA, caustics_autoSaveFileName},
                                                   {PM, photonMap_autoSaveFileName},
                                                   {LC, lightcache_autoSaveFileName}};
  // Going through the table finds the matching record member, so the names are not tied to members
  // a second time here. A pair with no row in the table would be skipped silently.
  for (const Row& row : rows)
    if (std::ranges::find(names, std::pair(row.block, row.param)) != std::end(names))
      readSetting(params, row, *blocks(row.block));
}

// Every block named in the table must be available, as the pointers are used unchecked. The
// computed rows reserved29, reserved30, reserved32, reserved33, reserved34, reserved139 and
// reserved154 are not assigned here and keep what the record held, so their values come from an
// earlier reset or material-editor call.
void readSequenceParams(Params& params, const SettingsBlocks& blocks, int ticksPerFrame) {
  // Must run before the rest: the code below relies on imageSampler_type, moblur_on,
  // moblur_geomSamples and system_region_x already holding the scene's values.
  for (const Row& row : rows)
    if (row.block != COMPUTED) readSetting(params, row, *blocks(row.block));

  // The two-level sampler can borrow the QMC threshold instead of using its own. If the switch is
  // on and the QMC block holds 0.01, the entry becomes 0.01 whatever the sampler's own threshold
  // says.
  IParamBlock2& twoLevel = *blocks(AQ);
  params.twoLevel_threshold = twoLevel.GetInt(twoLevel_useQMCSamplerThresh)
                                  ? blocks(QMC)->GetFloat(qmc_earlyTermination_threshold)
                                  : twoLevel.GetFloat(twoLevel_threshold);
  // Two sampler blocks have their own show-samples setting, but the record has one entry for it,
  // so the type chosen above decides which is read.
  switch (params.imageSampler_type) {
    case 1:
      params.imageSampler_showSamples = twoLevel.GetInt(twoLevel_showSamples);
      break;
    case 2:
      params.imageSampler_showSamples = blocks(AS)->GetInt(adaptiveSubdivision_showSamples);
      break;
    // Covers type 0 and any unexpected value, and clears what an earlier read may have left.
    default:
      params.imageSampler_showSamples = 0;
  }
  IParamBlock2& camera = *blocks(CAM);
  // With motion blur off the duration setting is ignored and one full frame is used. This has to
  // be settled before the step below, which is computed even when blur is off: 160 ticks per frame
  // and 2 samples then give -160.
  params.moblur_duration = params.moblur_on ? camera.GetFloat(moblur_duration) : 1.0f;
  params.moblur_geomStep =
      geometryStep(ticksPerFrame, params.moblur_duration, params.moblur_geomSamples);
  // The reset column has none for this entry, so a reset does not supply the value; it is set here
  // on each read.
  params.reserved31 = 0.0f;
  // The record counts one more than the setting: 2 is stored as 3, and 0 as 1.
  params.qmcgi_depth = blocks(QGI)->GetInt(qmcgi_depth) + 1;
  IParamBlock2& system = *blocks(SYS);
  // With the size locked, the height follows the width read by the loop and its own setting is
  // ignored: width 48 and height setting 32 give 48 by 48.
  params.system_region_y = system.GetInt(system_region_lockSize) ? params.system_region_x
                                                                  : system.GetInt(system_region_y);
  // The setting says "dependent" and the record "independent", so the value is inverted; any
  // non-zero setting becomes 0.
  params.qmc_timeIndependent = blocks(QMC)->GetInt(qmc_timeDependent) == 0 ? 1 : 0;
  // Both arguments have the same type, so swapping them would compile: the frame buffer block goes
  // first, the system block second.
  params.output_flags = outputFlags(*blocks(FB), system);
  params.reserved185 = 0;
}
