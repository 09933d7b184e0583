// What the renderer's rollouts in the host's render dialog are made of: one rollout per
// settings block with its title, template and place, the texts of the drop-down lists that the
// rollouts fill themselves, the irradiance-map presets and mode descriptions, the file choosers
// and the ids of the controls that no parameter owns.
#pragma once

#include "renderer/settingsschema.h"

#include <windows.h>

#include <span>

namespace rollouts {

constexpr int rolloutCount = 18;
// The About rollout's index.
constexpr int aboutIndex = -1;

enum Index {
  frameBuffer,
  globalSwitches,
  imageSampler,
  gi,
  irradianceMap,
  photonMap,
  caustics,
  environment,
  qmcSampler,
  colorMapping,
  camera,
  displacement,
  system,
  qmcGI,
  lightCache,
  fixedSampler,
  adaptiveQMCSampler,
  adaptiveSubdivisionSampler,
};

struct Rollout {
  const char* title;
  BlockID block;
  WORD templateId;
  // Added to the host's standard category; lower comes first.
  int category;
  // Made when the dialog opens; the others follow the rollout-set rule.
  bool atOpen;
};

extern const Rollout table[rolloutCount];
extern const Rollout about;

// The rollout of a block, or -1 when no rollout shows it.
int rolloutOfBlock(BlockID block);

// The label beside a parameter's controls: one id per parameter, as parameter ids are unique
// over the blocks.
constexpr WORD labelId(ParamID param) { return static_cast<WORD>(4000 + param); }

// Controls that no parameter owns, by rollout.
namespace ids {
// Frame buffer.
constexpr WORD showLastVFB = 2001;
constexpr WORD sizeButtons[] = {2002, 2003, 2004, 2005, 2006, 2007};
constexpr WORD rawBrowse = 2008;
constexpr WORD splitBrowse = 2009;
constexpr WORD splitFileLabel = 2010;
constexpr WORD splitGroup = 2014;
// Global switches.
constexpr WORD overrideExclude = 2101;
// Image sampler.
constexpr WORD filterKernel = 2201;
constexpr WORD filterComment = 2202;
constexpr WORD filterKernelLabel = 2203;
// Irradiance map.
constexpr WORD irradianceInfo = 2401;
constexpr WORD irradianceAutoSaveFile = 2402;
constexpr WORD irradianceBrowse = 2403;
constexpr WORD irradianceSave = 2404;
constexpr WORD irradianceAutoSaveBrowse = 2405;
constexpr WORD irradianceReset = 2406;
constexpr WORD irradianceModeText = 2407;
// Global photon map.
constexpr WORD photonAutoSaveFile = 2501;
constexpr WORD photonSave = 2502;
constexpr WORD photonBrowse = 2503;
constexpr WORD photonAutoSaveBrowse = 2504;
// Caustics.
constexpr WORD causticsInfo = 2601;
constexpr WORD causticsLoadFile = 2602;
constexpr WORD causticsAutoSaveFile = 2603;
constexpr WORD causticsSave = 2604;
constexpr WORD causticsBrowse = 2605;
constexpr WORD causticsAutoSaveBrowse = 2606;
// Color mapping.
constexpr WORD colorMappingType = 2901;
// Default displacement.
constexpr WORD displacementPixels = 3101;
// System.
constexpr WORD stampJustify = 3201;
constexpr WORD previousRender = 3202;
constexpr WORD regionMeaning = 3203;
constexpr WORD regionSequence = 3204;
constexpr WORD serverSettings = 3205;
constexpr WORD objectSettings = 3206;
constexpr WORD lightSettings = 3207;
constexpr WORD stampFont = 3208;
constexpr WORD presets = 3209;
constexpr WORD logBrowse = 3210;
// Light cache.
constexpr WORD sampleSizePixels = 3401;
constexpr WORD filterSizePixels = 3402;
constexpr WORD lightCacheAutoSaveFile = 3403;
constexpr WORD lightCacheBrowse = 3404;
constexpr WORD lightCacheSave = 3405;
constexpr WORD lightCacheAutoSaveBrowse = 3406;
// About.
constexpr WORD aboutVersion = 3901;
constexpr WORD aboutNotice = 3902;
constexpr WORD aboutPicture = 3903;
}  // namespace ids

// The sizes of the frame buffer's size buttons, in the order of ids::sizeButtons.
struct OutputSize {
  const char* caption;
  int width, height;
};
extern const OutputSize outputSizes[6];

// A drop-down list that the rollout fills with fixed texts and keeps in a parameter.
struct FixedList {
  int rollout;
  WORD control;
  ParamID param;
  // Whether the rollout stores the selection itself (no parameter owns the control).
  bool storedByRollout;
  std::span<const char* const> items;
};
extern const std::span<const FixedList> fixedListTable;

// Irradiance-map presets 1 .. 7 (0 is "Custom" and writes nothing), in the parameter order of
// irradiancePresetParams.
constexpr int irradiancePresetCount = 8;
constexpr int irradiancePresetValueCount = 7;
extern const ParamID irradiancePresetParams[irradiancePresetValueCount];
extern const float irradiancePresets[irradiancePresetCount][irradiancePresetValueCount];
// The six parameters whose change makes the preset "Custom".
extern const ParamID irradiancePresetWatched[6];

constexpr int irradianceModeCount = 8;
extern const char* const irradianceModeDescriptions[irradianceModeCount];

// The file choosers' filters: description and pattern pairs, each text ended by a zero and the
// list by a second one.
struct FileKind {
  const char* filter;
  const char* extension;
};
extern const FileKind irradianceMapFiles, photonMapFiles, lightCacheFiles, rawImageFiles, logFiles;

// A button that chooses a file into a parameter: an open or save chooser; on OK the name shows
// in label (0: none), autoSave (0: none) goes on, and a named cache is saved to the file.
struct FileButton {
  int rollout;
  WORD button;
  const char* title;
  const FileKind* kind;
  bool save;
  ParamID param;
  WORD label;
  ParamID autoSave;
  // The cache's name in the failure message, and its save (0 is success); null for none.
  const char* cache;
  int (*saveCache)(const char* fileName);
};
extern const std::span<const FileButton> fileButtonTable;

extern const char versionFormat[];
extern const char versionName[];
extern const char aboutNotice[];
extern const char makerAddress[];
constexpr int aboutBitmapId = 172;
struct LinkArea {
  int x, y, width, height;
};
extern const LinkArea aboutLinks[2];

}  // namespace rollouts
