/*
 * Fills the constant tables that describe the renderer's rollouts: titles, templates and places,
 * the texts of drop-down lists, the irradiance-map presets and the buttons that choose files.
 * Apart from two small functions it is read-only data, looked up by index, block or control id.
 * Several tables depend on each other by position alone: rollout rows follow rollouts::Index,
 * preset texts follow the preset rows, and the columns of a preset row follow the parameter list.
 * The list and button rows are private arrays published as spans, so their length travels with
 * them.
 */
#include "renderer/rollouttable.h"

#include "driver/gimapcommands.h"

namespace rollouts {

using namespace settings;

// Row i is the rollout of Index value i, so a new row goes in at the position of its enumerator,
// and rolloutCount grows with it. The order in the dialog comes from the category instead: qmcGI
// is row 13, but its 53 puts it between the photon map's 52 and the light cache's 54.
const Rollout table[rolloutCount] = {
    {"Kelo:: Frame buffer", frameBufferBlockId, 1025, 10, true},
    {"Kelo:: Global switches", globalSwitchesBlockId, 1022, 20, true},
    {"Kelo:: Image sampler (Antialiasing)", imageSamplerBlockId, 157, 30, true},
    {"Kelo:: Indirect illumination (GI)", giBlockId, 161, 50, true},
    {"Kelo:: Irradiance map", irradianceMapBlockId, 1122, 51, false},
    {"Kelo:: Global photon map", photonMapBlockId, 185, 52, false},
    {"Kelo:: Caustics", causticsBlockId, 166, 80, true},
    {"Kelo:: Environment", environmentBlockId, 168, 90, true},
    {"Kelo:: rQMC Sampler", qmcBlockId, 180, 110, true},
    {"Kelo:: Color mapping", gbufferBlockId, 175, 120, true},
    {"Kelo:: Camera", cameraBlockId, 173, 130, true},
    {"Kelo:: Default displacement", displacementBlockId, 4, 140, true},
    {"Kelo:: System", systemBlockId, 177, 150, true},
    {"Kelo:: Quasi-Monte Carlo GI", qmcGIBlockId, 1123, 53, false},
    {"Kelo:: Light cache", lightCacheBlockId, 1124, 54, false},
    {"Kelo:: Fixed image sampler", fixedSamplerBlockId, 21, 33, true},
    {"Kelo:: Adaptive rQMC image sampler", adaptiveQMCSamplerBlockId, 22, 36, false},
    {"Kelo:: Adaptive subdivision image sampler", adaptiveSubdivisionSamplerBlockId, 23, 39, false},
};

// Kept out of the table: aboutIndex is -1 and must not be used as a subscript, and loops up to
// rolloutCount don't reach this entry.
const Rollout about = {"About Kelo", aboutBlockId, 155, 0, true};

// Linear search that returns the first matching row. The About block has no row, so it gives -1
// too, which is also the value of aboutIndex.
int rolloutOfBlock(BlockID block) {
  for (int i = 0; i < rolloutCount; ++i)
    if (table[i].block == block) return i;
  return -1;
}

// The captions are written out again in the frame buffer template, so a changed size has to be
// changed in both places.
const OutputSize outputSizes[6] = {
    {"640x480", 640, 480},    {"800x600", 800, 600},     {"1024x768", 1024, 768},
    {"1280x960", 1280, 960},  {"1600x1200", 1600, 1200}, {"2048x1536", 2048, 1536},
};

namespace {

const char* const justifyItems[] = {"Left", "Center", "Right"};
const char* const presetItems[] = {"Custom", "Very low", "Low", "Medium", "Medium - animation",
                                   "High", "High - animation", "Very high"};
const char* const interpolationItems[] = {
    "Weighted average (good/robust)", "Least squares fit (good/smooth)",
    "Delone triangulation (good/exact)", "Least squares w/ Voronoi weights (test)"};
const char* const lookupItems[] = {"Quad-balanced (good)", "Nearest (draft)",
                                   "Overlapping (very good/fast)", "Density-based (best)"};
const char* const colorMappingItems[] = {"Linear multiply",       "Exponential",
                                         "HSV exponential",       "Intensity exponential",
                                         "Gamma correction",      "Intensity gamma",
                                         "Reinhard"};
const char* const cameraItems[] = {"Standard", "Spherical", "Cylindrical (point)",
                                   "Cylindrical (ortho)", "Box", "Fish eye",
                                   "Warped spherical (old-style)"};
const char* const primaryItems[] = {"Irradiance map", "Photon map", "Quasi-Monte Carlo",
                                    "Light cache"};
const char* const secondaryItems[] = {"None", "Photon map", "Quasi-Monte Carlo", "Light cache"};
const char* const scaleItems[] = {"Screen", "World"};
const char* const lightCacheFilterItems[] = {"None", "Nearest", "Fixed"};
const char* const previousRenderItems[] = {"Unchanged", "Cross", "Fields", "Darken", "Blue"};
const char* const regionMeaningItems[] = {"Region W/H", "Region Count"};

// Rows with storedByRollout set use a control from ids; the others repeat the number that the
// rollout's template gives to the parameter's own list, such as 987 for the preset, and the two
// must match. The item count is taken from the text array when the span is made.
const FixedList fixedLists[] = {
    {system, ids::stampJustify, system_frameStamp_justify, true, justifyItems},
    {irradianceMap, 987, gi_irradmap_preset, false, presetItems},
    {irradianceMap, 1021, adv_irradmap_interpolationType, false, interpolationItems},
    {irradianceMap, 1000, adv_irradmap_lookupType, false, lookupItems},
    {colorMapping, ids::colorMappingType, colorMapping_type, true, colorMappingItems},
    {camera, 709, camera_type, false, cameraItems},
    {gi, 1132, gi_primary_type, false, primaryItems},
    {gi, 1127, gi_secondary_type, false, secondaryItems},
    {lightCache, 1456, lightcache_scale, false, scaleItems},
    {lightCache, 1477, lightcache_filter_type, false, lightCacheFilterItems},
    {system, ids::previousRender, system_previousRender, true, previousRenderItems},
    {system, ids::regionMeaning, system_region_meaning, true, regionMeaningItems},
};
}  // namespace

const std::span<const FixedList> fixedListTable(fixedLists);

const ParamID irradiancePresetParams[irradiancePresetValueCount] = {
    gi_irradmap_minRate,        gi_irradmap_maxRate,        gi_irradmap_colorThreshold,
    gi_irradmap_normalThreshold, gi_irradmap_distThreshold, adv_irradmap_calcInterpSamples,
    gi_irradmap_blurGI};

// Row 3, "Medium", reads as rates -3 to -1, thresholds 0.4, 0.2 and 0.1, 15 calc interp samples
// and blur 0. Row 0 is filled with zeros and just keeps the numbering in step with presetItems;
// written as a preset it would overwrite the settings with zeros.
const float irradiancePresets[irradiancePresetCount][irradiancePresetValueCount] = {
    {},
    {-4, -3, 0.4f, 0.3f, 0.1f, 15, 32},
    {-3, -2, 0.4f, 0.3f, 0.1f, 15, 0},
    {-3, -1, 0.4f, 0.2f, 0.1f, 15, 0},
    {-3, -1, 0.3f, 0.2f, 0.5f, 10, 8},
    {-3, 0, 0.3f, 0.1f, 0.1f, 10, 0},
    {-3, 0, 0.3f, 0.1f, 0.5f, 10, 8},
    {-3, 1, 0.2f, 0.1f, 0.3f, 5, 0},
};

// adv_irradmap_calcInterpSamples is left out although a preset writes it, so changing it alone
// keeps the preset's name. The order also differs from irradiancePresetParams, so one index can't
// serve both arrays.
const ParamID irradiancePresetWatched[6] = {gi_irradmap_maxRate,        gi_irradmap_minRate,
                                            gi_irradmap_colorThreshold, gi_irradmap_normalThreshold,
                                            gi_irradmap_distThreshold,  gi_irradmap_blurGI};

// Commas alone separate the texts, as neighbouring literals are joined. A lost comma would merge
// two modes, shift the later ones and leave a null pointer in the last place without a compile
// error, because the size is given.
const char* const irradianceModeDescriptions[irradianceModeCount] = {
    "A new irradiance map is created for each frame.\nThis mode is suitable for still images and "
    "animations with moving objects.",
    "At the start of the rendering, the irradiance map is reset, and then each animation frame "
    "incrementally adds detail to the already computed map where necessary. This mode is "
    "suitable for fly-through animations.",
    "The irradiance map is loaded from file at the start of the rendering. No new samples are "
    "computed. This mode is suitable for fly-through animations with precalculated irradiance "
    "maps.",
    "At each frame, a new irradiance map is computed, and then added to the map already in "
    "memory. Except in some special cases, use of this mode is not recommended. Use the "
    "incremental add mode instead.",
    "At each frame, samples are added to the existing map only where necessary. This mode is "
    "suitable for fly-through animations.",
    "In this mode, a separate irradiance map is computed for each bucket; no global irradiance "
    "map is computed. Except in some special cases, use of this mode is not recommended. Use the "
    "single frame mode instead.",
    "A new irradiance map is computed and saved separately for each frame. In this mode, the "
    "final image will not be rendered - only the GI maps will be calculated. This is intended as "
    "a first pass for rendering animations with moving objects.",
    "Uses the irradiance maps computed with the Animation (prepass) method to interpolate and "
    "render a final animation with moving objects.",
};

// The literal's own ending zero is the second one that closes the list. Copied as an ordinary
// string, the text would stop after the first description. A digit from 0 to 7 straight after \0
// would become part of the escape.
const FileKind irradianceMapFiles = {"Irradiance map (*.klmap)\0*.klmap\0All files(*.*)\0*.*\0", "klmap"};
const FileKind photonMapFiles = {"Photon map (*.klpmap)\0*.klpmap\0All files (*.*)\0*.*\0", "klpmap"};
const FileKind lightCacheFiles = {"Light cache (*.kllmap)\0*.kllmap\0All files (*.*)\0*.*\0", "kllmap"};
const FileKind rawImageFiles = {"Kelo image files(*.klimg)\0*.klimg\0All files(*.*)\0*.*\0", "klimg"};
const FileKind logFiles = {"Text files (*.txt)\0*.txt\0All files(*.*)\0*.*\0", "txt"};

namespace {

// Gives the save function the one-argument form that FileButton::saveCache needs; the result
// passes through, so 0 stays success.
int saveIrradianceMap(const char* fileName) { return giSaveIrradianceMap(fileName, nullptr); }

// Three patterns recur. A button that saves a cache names the cache and its function together and
// has no label; an auto-save button has a label and a switch; a button with save off picks a file
// to load. The raw image and log rows just store a name, so their last four fields are empty.
const FileButton fileButtons[] = {
    {irradianceMap, ids::irradianceSave, "Save irradiance map", &irradianceMapFiles, true, adv_irradmap_saveFileName,
     0, 0, "irradiance map", saveIrradianceMap},
    {irradianceMap, ids::irradianceAutoSaveBrowse, "Auto save irradiance map", &irradianceMapFiles, true,
     adv_irradmap_autoSaveFileName, ids::irradianceAutoSaveFile, adv_irradmap_autoSave, nullptr, nullptr},
    {photonMap, ids::photonSave, "Save photon map", &photonMapFiles, true, photonMap_saveFileName, 0, 0,
     "global photon map", giSaveGlobalPhotonMap},
    {photonMap, ids::photonBrowse, "Choose photon map file", &photonMapFiles, false, photonMap_loadFileName, 0, 0,
     nullptr, nullptr},
    {photonMap, ids::photonAutoSaveBrowse, "Auto save global photon map", &photonMapFiles, true,
     photonMap_autoSaveFileName, ids::photonAutoSaveFile, photonMap_autoSave, nullptr, nullptr},
    {caustics, ids::causticsSave, "Save photon map", &photonMapFiles, true, caustics_saveFileName, 0, 0,
     "caustics photon map", giSaveCausticsPhotonMap},
    {caustics, ids::causticsBrowse, "Choose photon map file", &photonMapFiles, false, caustics_loadFileName,
     ids::causticsLoadFile, 0, nullptr, nullptr},
    {caustics, ids::causticsAutoSaveBrowse, "Auto save caustics photon map", &photonMapFiles, true,
     caustics_autoSaveFileName, ids::causticsAutoSaveFile, casutics_autoSave, nullptr, nullptr},
    {lightCache, ids::lightCacheBrowse, "Choose a lightmap file", &lightCacheFiles, false, lightcache_loadFileName, 0,
     0, nullptr, nullptr},
    {lightCache, ids::lightCacheSave, "Save light cache", &lightCacheFiles, true, lightcache_saveFileName, 0, 0,
     "light cache", giSaveLightCache},
    {lightCache, ids::lightCacheAutoSaveBrowse, "Auto save lightmap", &lightCacheFiles, true,
     lightcache_autoSaveFileName, ids::lightCacheAutoSaveFile, lightcache_autoSave, nullptr, nullptr},
    {frameBuffer, ids::rawBrowse, "Save Kelo image file ", &rawImageFiles, true, output_rawFileName, 0, 0, nullptr,
     nullptr},
    {system, ids::logBrowse, "Kelo log file", &logFiles, true, system_keloLog_file, 0, 0, nullptr, nullptr},
};

}  // namespace

const std::span<const FileButton> fileButtonTable(fileButtons);

const char versionFormat[] = "Kelo %s";
const char versionName[] = "Oxa 1.5 RC5";
const char aboutNotice[] =
    "Kelo rendering system. All rights reserved.\r\n"
    "This software uses OpenEXR, copyright the OpenEXR authors; zlib, copyright Jean-loup Gailly "
    "and Mark Adler; and wxWidgets, copyright the wxWidgets team.";
const char makerAddress[] = "https://kelo-render.org";
// The areas don't overlap: the first covers y from 241 up to 253 and the second starts at 255, so
// a point lies in one at most.
const LinkArea aboutLinks[2] = {{2, 241, 157, 12}, {4, 255, 198, 12}};

}  // namespace rollouts
