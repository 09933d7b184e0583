// The render settings of the renderer: 21 parameter blocks whose descriptions are built once,
// from one table, when the module loads. Scenes store the values by block id and parameter id,
// and scripts and presets address them by internal name, so the table is the settings format.
// The renderer holds block b as its reference b + 2.
#pragma once

#include "host/paramblockdesc.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class ClassDesc2;
class PBAccessor;

enum SettingsBlockId : BlockID {
  aboutBlockId = 1,
  imageSamplerBlockId = 2,
  dofFilterBlockId = 3,  // legacy parameters only
  giBlockId = 4,
  irradianceMapBlockId = 5,
  causticsBlockId = 6,
  environmentBlockId = 7,
  motionBlurBlockId = 8,  // legacy parameters only
  gbufferBlockId = 9,
  cameraBlockId = 10,
  systemBlockId = 11,
  qmcBlockId = 12,
  photonMapBlockId = 13,
  globalSwitchesBlockId = 14,
  frameBufferBlockId = 15,
  displacementBlockId = 16,
  qmcGIBlockId = 17,
  lightCacheBlockId = 18,
  fixedSamplerBlockId = 19,
  adaptiveQMCSamplerBlockId = 20,
  adaptiveSubdivisionSamplerBlockId = 21,
};

constexpr int settingsBlockCount = 21;

// The renderer's reference that holds a block.
constexpr int settingsBlockRef(BlockID block) { return block + 2; }

namespace settings {

// The id of every named parameter, by its internal name; ids are unique over all blocks. The
// nameless legacy parameters keep ids of their own in blocks 2, 3, 4, 8, 11 and 13.
enum ParamId : ParamID {
  // "ImageSampler" (block 2)
  imageSampler_type = 42,
  filter_on = 6,
  filter_kernel = 185,
  filter_size = 7,
  filter_paramA = 8,
  filter_paramB = 9,
  filter_paramC = 10,
  // "Fixed image sampelr" (block 19)
  fixedRate_subdivs = 34,
  fixedRate_rand = 35,
  // "Adaptive rQMC image sampler" (block 20)
  twoLevel_baseSubdivs = 5,
  twoLevel_fineSubdivs = 2,
  twoLevel_showSamples = 259,
  twoLevel_useQMCSamplerThresh = 263,
  twoLevel_threshold = 262,
  // "Adaptive subdivision image sampler" (block 21)
  adaptiveSubdivision_minRate = 36,
  adaptiveSubdivision_maxRate = 37,
  adaptiveSubdivision_threshold = 38,
  adaptiveSubdivision_rand = 39,
  adaptiveSubdivision_showSamples = 260,
  imageSampler_outline = 84,
  imageSampler_mtlID = 85,
  imageSampler_normal = 86,
  imageSamper_normal_threshold = 87,
  imageSampler_zvalue = 88,
  imageSampler_zvalue_threshold = 89,
  // "GI" (block 4)
  gi_on = 15,
  gi_refractCaustics = 179,
  gi_reflectCaustics = 180,
  gi_primary_type = 16,
  gi_primary_multiplier = 57,
  gi_secondary_type = 17,
  gi_secondary_multiplier = 58,
  gi_saturation = 215,
  gi_contrast = 216,
  gi_contrast_base = 217,
  gi_saveMapsPerFrame = 239,
  // "GI_IrradianceMap" (block 5)
  gi_irradmap_minRate = 26,
  gi_irradmap_maxRate = 18,
  gi_irradmap_subdivs = 21,
  gi_irradmap_interpSamples = 22,
  gi_irradmap_colorThreshold = 52,
  gi_irradmap_normalThreshold = 53,
  gi_irradmap_distThreshold = 111,
  gi_irradmap_showSamples = 55,
  gi_irradmap_showCalcPhase = 124,
  gi_irradmap_showDirectLight = 141,
  gi_irradmap_preset = 142,
  adv_irradmap_interpolationType = 75,
  adv_irradmap_mode = 77,
  adv_irradmap_dontDelete = 78,
  adv_irradmap_loadFileName = 79,
  adv_irradmap_saveFileName = 80,
  adv_irradmap_calcInterpSamples = 125,
  adv_irradmap_useCurrentPassSamples = 126,
  adv_irradmap_autoSave = 128,
  adv_irradmap_autoSaveFileName = 129,
  adv_irradmap_switchToSavedMap = 130,
  adv_irradmap_randomize = 139,
  adv_irradmap_lookupType = 140,
  adv_irradmap_checkSampleVisibility = 167,
  adv_irradmap_limitSearchRange = 232,
  gi_irradmap_blurGI = 245,
  gi_irradmap_detail_on = 267,
  gi_irradmap_detail_radius = 268,
  gi_irradmap_detail_subdivsMult = 269,
  gi_irradmap_detail_scale = 270,
  gi_irradmap_previewMode = 279,
  gi_irradmap_interpFrames = 282,
  // "Caustics" (block 6)
  caustics_on = 27,
  caustics_searchDist = 30,
  caustics_maxPhotons = 31,
  caustics_multiplier = 59,
  caustics_mode = 90,
  caustics_dontDelete = 91,
  caustics_loadFileName = 92,
  caustics_saveFileName = 93,
  casutics_autoSave = 131,
  caustics_autoSaveFileName = 132,
  caustics_switchToSavedMap = 133,
  caustics_maxDensity = 244,
  caustics_showCalcPhase = 272,
  // "Environment" (block 7)
  environment_gi_on = 60,
  environment_gi_color = 61,
  environment_gi_color_multiplier = 62,
  environment_gi_map = 63,
  environment_gi_map_on = 64,
  environment_rr_on = 143,
  environment_rr_color = 144,
  environment_rr_color_multiplier = 145,
  environment_rr_map = 146,
  environment_rr_map_on = 147,
  environment_refract_on = 249,
  environment_refract_color = 250,
  environment_refract_color_multiplier = 251,
  environment_refract_map = 252,
  environment_refract_map_on = 253,
  // "GBuffer" (block 9)
  gbuffer_channelMask = 82,
  colorMapping_type = 108,
  colorMapping_darkMult = 109,
  colorMapping_brightMult = 110,
  colorMapping_gamma = 265,
  colorMapping_affectBackground = 178,
  colorMapping_clampOutput = 241,
  colorMapping_subpixel = 258,
  colorMapping_adaptationOnly = 273,
  // "Camera" (block 10)
  camera_type = 83,
  camera_overrideFOV = 98,
  camera_fov = 99,
  camera_cyl_height = 100,
  camera_fish_autoDistance = 101,
  camera_fish_distance = 102,
  camera_fish_curve = 103,
  dof_on = 11,
  dof_distance = 12,
  dof_getFromCamera = 56,
  dof_shutter = 13,
  dof_subdivs = 14,
  dof_bias = 221,
  dof_sides_on = 222,
  dof_sides_num = 223,
  dof_sides_rotation = 224,
  dof_anisotropy = 248,
  moblur_on = 65,
  moblur_duration = 73,
  moblur_intervalCenter = 162,
  moblur_geomSamples = 76,
  moblur_prepassSamples = 74,
  moblur_qmc_minSamples = 66,
  moblur_geometryParticles = 104,
  moblur_bias = 197,
  // "System" (block 11)
  system_distributedRender = 32,
  system_raycaster_maxLevels = 44,
  system_raycaster_minLeafSize = 45,
  system_raycaster_faceLevelCoeff = 46,
  system_raycaster_memLimit = 191,
  system_instancedObjects = 127,
  system_region_x = 47,
  system_region_y = 48,
  system_region_meaning = 49,
  system_region_sequence = 50,
  system_region_sequence_reverse = 54,
  system_previousRender = 51,
  system_region_lockSize = 266,
  system_frameStamp_on = 107,
  system_frameStamp_string = 106,
  system_frameStamp_fullWidth = 165,
  system_frameStamp_justify = 166,
  system_workInCameraSpace = 112,
  system_checkForMissingFiles = 168,
  system_optimizedAtmospherics = 169,
  system_lowThreadPriority = 184,
  system_keloLog_show = 182,
  system_keloLog_level = 183,
  system_keloLog_file = 230,
  system_keloLog_ccToDebugger = 246,
  system_numThreads = 247,
  // "QMC" (block 12)
  qmc_timeDependent = 94,
  qmc_importanceSampling = 95,
  qmc_earlyTermination_amount = 96,
  qmc_earlyTermination_threshold = 97,
  qmc_earlyTermination_minSamples = 148,
  qmc_subdivs_mult = 211,
  qmc_pathSampler_type = 257,
  // "GI_PhotonMap" (block 13)
  photonMap_bounces = 113,
  photonMap_searchDist = 114,
  photonMap_autoDist = 122,
  photonMap_maxPhotons = 115,
  photonMap_convert = 116,
  photonMap_interpSamples = 117,
  photonMap_multiplier = 121,
  photonMap_convexHullEstimate = 123,
  photonMap_storeDirectLight = 149,
  photonMap_retraceCorners = 150,
  photonMap_retraceBounces = 151,
  photonMap_maxDensity = 181,
  photonMap_mode = 118,
  photonMap_loadFileName = 119,
  photonMap_saveFileName = 120,
  photonMap_dontDelete = 134,
  photonMap_autoSave = 135,
  photonMap_autoSaveFileName = 136,
  photonMap_switchToSavedMap = 137,
  photonMap_showCalcPhase = 271,
  // "Global switches" (block 14)
  options_displacement = 153,
  options_lights = 154,
  options_hiddenLights = 227,
  options_shadows = 155,
  options_defaultLights = 156,
  options_reflectionRefraction = 157,
  options_limitDepth = 158,
  options_maxDepth = 159,
  options_maps = 160,
  options_filterMaps = 161,
  options_transpMaxLevels = 186,
  options_transpCutoff = 187,
  options_dontRenderImage = 188,
  options_overrideMtl_on = 218,
  options_overrideMtl_mtl = 219,
  options_showGIOnly = 220,
  options_ray_bias = 231,
  options_glossyEffects = 240,
  options_geom_backfaceCull = 283,
  options_mtl_filterMaps_indirect = 284,
  options_useLegacyModels = 285,
  options_use3dsMaxPhotometricUnits = 286,
  // "Kelo frame buffer" (block 15)
  output_on = 170,
  output_width = 171,
  output_height = 172,
  output_aspect = 261,
  output_fileOnly = 173,
  output_saveFile = 174,
  output_fileName = 175,
  output_saveRawFile = 176,
  output_rawFileName = 177,
  output_useram = 189,
  output_genpreview = 190,
  output_splitgbuffer = 225,
  output_splitfilename = 226,
  output_splitbitmap = 229,
  output_getsetsfrommax = 228,
  output_splitRGB = 254,
  output_splitAlpha = 256,
  output_renderType = 274,
  output_regxmin = 275,
  output_regxmax = 277,
  output_regymin = 276,
  output_regymax = 278,
  output_force32bit_3dsmax_vfb = 280,
  output_rawExrUseHalf = 281,
  // "Displacement" (block 16)
  displacement_overrideMax = 192,
  displacement_edgeLength = 193,
  displacement_viewDependent = 194,
  displacement_maxSubdivs = 195,
  displacement_tightBounds = 196,
  displacement_amount = 233,
  displacement_relative = 234,
  // "GI_QMC" (block 17)
  qmcgi_subdivs = 204,
  qmcgi_depth = 205,
  // "GI_Lightmap" (block 18)
  lightcache_subdivs = 198,
  lightcache_sampleSize = 199,
  lightcache_filter_type = 200,
  lightcache_filter_size = 201,
  lightcache_bounces = 202,
  lightcache_showCalcPhase = 203,
  lightcache_storeDirectLight = 206,
  lightcache_scale = 207,
  lightcache_mode = 208,
  lightcache_loadFileName = 209,
  lightcache_saveFileName = 210,
  lightcache_interpSamples = 212,
  lightcache_prefilter_on = 213,
  lightcache_prefilter_samples = 214,
  lightcache_dontDelete = 235,
  lightcache_autoSave = 236,
  lightcache_autoSaveFileName = 237,
  lightcache_switchToSavedMap = 238,
  lightcache_useForGlossyRays = 242,
  lightcache_numPasses = 243,
  lightcache_adaptiveTracing = 255,
  lightcache_adaptiveTracing_dirsOnly = 264,
};

}  // namespace settings

class SettingsSchema {
public:
  // Builds the descriptions in the order of the table (blocks 1, 2, 19, 20, 21, 3, 4 .. 18),
  // each adding itself to cd's list; the transient filter parameters go through
  // filterAccessor.
  SettingsSchema(ClassDesc2* cd, PBAccessor* filterAccessor);
  ~SettingsSchema();
  SettingsSchema(const SettingsSchema&) = delete;
  SettingsSchema& operator=(const SettingsSchema&) = delete;

  // The text behind a string id of the descriptions (display names, titles, tooltips and
  // drop-down items); null for an id they do not use.
  const char* getString(int id) const;

private:
  struct Row;
  struct BlockRow;

  static std::vector<BlockRow> buildTable();
  // The id of text, the same for equal texts.
  int intern(const char* text);

  // The rows stay: the descriptions point at their control, item and enable arrays.
  std::vector<BlockRow> table;
  std::vector<std::string> strings;
  std::map<std::string, int> stringIds;
  std::vector<std::unique_ptr<ParamBlockDesc2>> blocks;
};
