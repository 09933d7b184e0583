/*
 * Checks the description of the renderer's settings, as the class descriptor and settingsSchema()
 * hand it out, against tables written by hand. The block test fixes the order, ids and dialog data
 * of the blocks; the parameter test then walks each block by position and puts every live ParamDef
 * into the tables' own words before comparing. Displayed texts are reached in two steps, since a
 * description holds a numeric string id that settingsSchema() turns into text. Row order is part
 * of the expectation. Each test fetches the descriptor itself and keeps its working maps local, so
 * none depends on another having run.
 */
#include "renderer/settingsschema.h"

#include "host/classdesc.h"
#include "renderer/krendermodule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// One row of the block table. Every field is compared with the live block, the two displayed texts
// after their string ids have been resolved, so a change to a block's title, dialog or reference
// number has to be made here as well.
struct ExpectedBlock {
  // The block's own number, which is not its position: the third row has id 19. The block column
  // of expectedParams refers to this number.
  int id;
  // Compared as a C string, where a null pointer and an empty text count as different. Blocks 3
  // and 8 are therefore expected to carry a non-null, empty name; both hold nothing but nameless
  // legacy parameters.
  const char* name;
  const char* displayName;
  // The reference number under which the owner holds the block. In every row it is the id plus 2,
  // so block 1 has 3 and block 19 has 21, even though 19 stands third in the list.
  int ref;
  // Compared with dlg_template as a plain number; no dialog is loaded to check that it exists.
  int dialog;
  // Separate from displayName and resolved through its own string id. Block 4, for example, is
  // displayed as "Indirect illumination (GI)" but titled "About Kelo".
  const char* title;
};

// The blocks in the order they are made, which is the order of the class's block list.
const ExpectedBlock expectedBlocks[] = {
    {1, "about", "About", 3, 155, "About Kelo"},
    {2, "ImageSampler", "Image sampler (antialiasing)", 4, 157, "Image Sampler"},
    {19, "Fixed image sampelr", "Fixed image sampler", 21, 21, "Fixed Image Sampler"},
    {20, "Adaptive rQMC image sampler", "Adaptive rQMC image sampler", 22, 22,
     "Adaptive QMC Image Sampler"},
    {21, "Adaptive subdivision image sampler", "Adaptive subdivision image sampler", 23, 23,
     "Adaptive Subdivision Image Sampler"},
    {3, "", "Depth of field/Antialiasing filter", 5, 159, "About Kelo"},
    {4, "GI", "Indirect illumination (GI)", 6, 161, "About Kelo"},
    {5, "GI_IrradianceMap", "Irradiance map", 7, 1122, "About Kelo"},
    {6, "Caustics", "Caustics", 8, 166, "About Kelo"},
    {7, "Environment", "Environment", 9, 168, "About Kelo"},
    {8, "", "Motion Blur", 10, 170, "About Kelo"},
    {9, "GBuffer", "G-Buffer/Color mapping", 11, 175, "About Kelo"},
    {10, "Camera", "Camera", 12, 173, "About Kelo"},
    {11, "System", "System", 13, 177, "About Kelo"},
    {12, "QMC", "QMC Sampler", 14, 180, "About Kelo"},
    {13, "GI_PhotonMap", "Global photon map", 15, 185, "Global Photon Map"},
    {14, "Global switches", "Global switches", 16, 1022, "Global switches"},
    {15, "Kelo frame buffer", "Override output settings", 17, 1025, "Override output settings"},
    {16, "Displacement", "Default displacement", 18, 4, "Default displacement"},
    {17, "GI_QMC", "Quasi-Monte Carlo GI", 19, 1123, "Quasi-Monte Carlo GI"},
    {18, "GI_Lightmap", "Light cache", 20, 1124, "Light cache"},
};

// One parameter as the settings tables write it: numbers as written there, "-" for none. Within
// a block the named parameters come first, then the nameless legacy ones.
struct ExpectedParam {
  // The id of the owning block, not its position in expectedBlocks.
  int block;
  // Identifies a parameter only together with the block, because the same number can appear under
  // two blocks. Id 34 is fixedRate_subdivs in block 19 and a nameless parameter in block 2. Such
  // rows are separate expectations and may differ: id 21 defaults to 50 in block 5 and to 100 in
  // block 4.
  int id;
  const char* name;
  // One of the words returned by typeName(). The type also decides how matches() reads the default
  // and the range of the row.
  const char* type;
  // Parsed according to the type. For numbers "-" stands for zero, for strings and file names it
  // stands for a null pointer, and a text default carries its own quotes inside the literal.
  const char* def;
  // Written as low, space, two dots, space, high. rangeMatches() searches for exactly that
  // separator, so "1..100" would not be accepted. A "-" demands that the parameter has no range at
  // all, which is not the same as a very wide one.
  const char* range;
  // Must equal the output of controlText() character for character, including the order of the two
  // spinner ids and the step format.
  const char* control;
  // Must equal the output of notesText() character for character; the text is empty when there is
  // nothing to note.
  const char* notes;
};

// Rows of one block are matched with its parameters by position, so their relative order matters
// while rows of other blocks in between do not. Block 2 has 7 named rows at the top and 18
// nameless ones far below, which makes 25 parameters with the first nameless one at position 7. A
// new parameter needs its row at the same place within its block, or every later row of that block
// is compared with the wrong parameter.
const ExpectedParam expectedParams[] = {
    {2, 42, "imageSampler_type", "int", "2", "0 .. 2",
     "drop-down list 291: \"Fixed\", \"Adaptive QMC\", \"Adaptive subdivision\"", ""},
    {2, 6, "filter_on", "bool", "1", "-", "check box 326", ""},
    {2, 185, "filter_kernel", "reftarg", "-", "-", "-", "owner's reference 1"},
    {2, 7, "filter_size", "float", "1.5", "-", "spinner (float) 278/284, step auto",
     "transient, through the accessor"},
    {2, 8, "filter_paramA", "float", "0.0", "-", "spinner (float) 298/306, step auto",
     "transient, through the accessor"},
    {2, 9, "filter_paramB", "float", "0.0", "-", "spinner (float) 314/318, step auto",
     "transient, through the accessor"},
    {2, 10, "filter_paramC", "float", "0.0", "-", "spinner (float) 332/336, step auto",
     "transient, through the accessor"},
    {19, 34, "fixedRate_subdivs", "int", "1", "1 .. 10000", "spinner (int) 530/533, step 1.0", ""},
    {19, 35, "fixedRate_rand", "bool", "0", "-", "check box 546", ""},
    {20, 5, "twoLevel_baseSubdivs", "int", "1", "1 .. 10000", "spinner (int) 244/253, step 1.0",
     ""},
    {20, 2, "twoLevel_fineSubdivs", "int", "4", "1 .. 10000", "spinner (int) 226/234, step 1.0",
     ""},
    {20, 259, "twoLevel_showSamples", "bool", "0", "-", "check box 1128", ""},
    {20, 263, "twoLevel_useQMCSamplerThresh", "bool", "1", "-", "check box 20322", ""},
    {20, 262, "twoLevel_threshold", "float", "0.01", "-", "spinner (float) 20320/20321, step 0.01",
     ""},
    {21, 36, "adaptiveSubdivision_minRate", "int", "-1", "-3 .. 8",
     "spinner (int) 263/506, step 1.0", ""},
    {21, 37, "adaptiveSubdivision_maxRate", "int", "2", "-3 .. 8",
     "spinner (int) 509/512, step 1.0", ""},
    {21, 38, "adaptiveSubdivision_threshold", "float", "0.1", "0.0 .. 1000.0",
     "spinner (float) 515/517, step 0.01", ""},
    {21, 39, "adaptiveSubdivision_rand", "bool", "1", "-", "check box 564", ""},
    {21, 260, "adaptiveSubdivision_showSamples", "bool", "0", "-", "check box 1128", ""},
    {21, 84, "imageSampler_outline", "bool", "0", "-", "check box 756", ""},
    {21, 85, "imageSampler_mtlID", "bool", "0", "-", "-", ""},
    {21, 86, "imageSampler_normal", "bool", "0", "-", "check box 765",
     "enables the control of parameter 87"},
    {21, 87, "imageSamper_normal_threshold", "float", "0.05", "0.0 .. 1.0",
     "spinner (float) 726/730, step 0.1", ""},
    {21, 88, "imageSampler_zvalue", "bool", "0", "-", "-", ""},
    {21, 89, "imageSampler_zvalue_threshold", "float", "5.0", "0.0 .. 1000000.0", "-", ""},
    {4, 15, "gi_on", "bool", "0", "-", "check box 386", ""},
    {4, 179, "gi_refractCaustics", "bool", "1", "-", "check box 1332", ""},
    {4, 180, "gi_reflectCaustics", "bool", "0", "-", "check box 1333", ""},
    {4, 16, "gi_primary_type", "int", "0", "-", "drop-down list 1132 (items filled by the rollout)",
     ""},
    {4, 57, "gi_primary_multiplier", "float", "1.0", "-1000000.0 .. 1000000.0",
     "spinner (float) 569/571, step auto", ""},
    {4, 17, "gi_secondary_type", "int", "2", "-",
     "drop-down list 1127 (items filled by the rollout)", ""},
    {4, 58, "gi_secondary_multiplier", "float", "1.0", "0.0 .. 1.0",
     "spinner (float) 573/575, step auto", ""},
    {4, 215, "gi_saturation", "float", "1.0", "0.0 .. 1000000.0",
     "spinner (float) 1492/1493, step auto", ""},
    {4, 216, "gi_contrast", "float", "1.0", "0.0 .. 1000000.0",
     "spinner (float) 1494/1495, step auto", ""},
    {4, 217, "gi_contrast_base", "float", "0.5", "0.0 .. 1000000.0",
     "spinner (float) 1496/1497, step auto", ""},
    {4, 239, "gi_saveMapsPerFrame", "bool", "1", "-", "check box 387", ""},
    {5, 26, "gi_irradmap_minRate", "int", "-3", "-100 .. 100", "spinner (int) 456/460, step 1.0",
     ""},
    {5, 18, "gi_irradmap_maxRate", "int", "0", "-100 .. 100", "spinner (int) 422/425, step 1.0",
     ""},
    {5, 21, "gi_irradmap_subdivs", "int", "50", "1 .. 1000", "spinner (int) 469/557, step 1.0", ""},
    {5, 22, "gi_irradmap_interpSamples", "int", "20", "1 .. 10000",
     "spinner (int) 440/443, step 1.0", ""},
    {5, 52, "gi_irradmap_colorThreshold", "float", "0.4", "0.0 .. 1000.0",
     "spinner (float) 559/560, step 0.01", ""},
    {5, 53, "gi_irradmap_normalThreshold", "float", "0.5", "0.0 .. 1000.0",
     "spinner (float) 561/562, step 0.01", ""},
    {5, 111, "gi_irradmap_distThreshold", "float", "0.1", "0.0 .. 1000.0",
     "spinner (float) 905/906, step 0.01", ""},
    {5, 55, "gi_irradmap_showSamples", "bool", "0", "-", "check box 565", ""},
    {5, 124, "gi_irradmap_showCalcPhase", "bool", "0", "-", "check box 965", ""},
    {5, 141, "gi_irradmap_showDirectLight", "bool", "0", "-", "check box 986", ""},
    {5, 142, "gi_irradmap_preset", "int", "3", "0 .. 10",
     "drop-down list 987 (items filled by the rollout)", ""},
    {5, 75, "adv_irradmap_interpolationType", "int", "1", "0 .. 3",
     "drop-down list 1021 (items filled by the rollout)", ""},
    {5, 77, "adv_irradmap_mode", "int", "0", "0 .. 7",
     "drop-down list 20328: \"Single frame\", \"Multiframe incremental\", \"From file\", \"Add to "
     "current map\", \"Incremental add to current map\", \"Bucket mode\", \"Animation (prepass)\", "
     "\"Animation (rendering)\"",
     ""},
    {5, 78, "adv_irradmap_dontDelete", "bool", "1", "-", "check box 681", ""},
    {5, 79, "adv_irradmap_loadFileName", "filename", "-", "-", "edit box 1318", ""},
    {5, 80, "adv_irradmap_saveFileName", "filename", "-", "-", "-", ""},
    {5, 125, "adv_irradmap_calcInterpSamples", "int", "10", "1 .. 1000",
     "spinner (int) 979/980, step 1.0", ""},
    {5, 126, "adv_irradmap_useCurrentPassSamples", "bool", "1", "-", "check box 967", ""},
    {5, 128, "adv_irradmap_autoSave", "bool", "0", "-", "check box 982", ""},
    {5, 129, "adv_irradmap_autoSaveFileName", "filename", "-", "-", "-", ""},
    {5, 130, "adv_irradmap_switchToSavedMap", "bool", "0", "-", "check box 970", ""},
    {5, 139, "adv_irradmap_randomize", "bool", "1", "-", "check box 984", ""},
    {5, 140, "adv_irradmap_lookupType", "int", "3", "-",
     "drop-down list 1000 (items filled by the rollout)", ""},
    {5, 167, "adv_irradmap_checkSampleVisibility", "bool", "0", "-", "check box 1063", ""},
    {5, 232, "adv_irradmap_limitSearchRange", "bool", "0", "-", "check box 1064", ""},
    {5, 245, "gi_irradmap_blurGI", "float", "0.0", "-", "-", ""},
    {5, 267, "gi_irradmap_detail_on", "bool", "0", "-", "check box 1128", ""},
    {5, 268, "gi_irradmap_detail_radius", "float", "60.0", "0.0 .. 1000000000.0",
     "spinner (float) 909/910, step auto", ""},
    {5, 269, "gi_irradmap_detail_subdivsMult", "float", "0.3", "0.0 .. 1000000000.0",
     "spinner (float) 911/912, step 0.1", ""},
    {5, 270, "gi_irradmap_detail_scale", "int", "0", "0 .. 1",
     "drop-down list 999: \"Screen\", \"World\"", ""},
    {5, 279, "gi_irradmap_previewMode", "int", "0", "0 .. 1", "-", ""},
    {5, 282, "gi_irradmap_interpFrames", "int", "2", "0 .. 10000",
     "spinner (int) 913/914, step 1.0", ""},
    {6, 27, "caustics_on", "bool", "0", "-", "check box 464", ""},
    {6, 30, "caustics_searchDist", "world", "5.0", "0.0 .. 1000000000.0",
     "spinner (world) 489/493, step 1.0", ""},
    {6, 31, "caustics_maxPhotons", "int", "60", "0 .. 10000", "spinner (int) 495/497, step 1.0",
     ""},
    {6, 59, "caustics_multiplier", "float", "1.0", "-1000000.0 .. 1000000.0",
     "spinner (float) 577/579, step auto", ""},
    {6, 90, "caustics_mode", "int", "0", "0 .. 1",
     "drop-down list 20334: \"New map\", \"From file\"", ""},
    {6, 91, "caustics_dontDelete", "bool", "1", "-", "check box 813", ""},
    {6, 92, "caustics_loadFileName", "filename", "-", "-", "-", ""},
    {6, 93, "caustics_saveFileName", "filename", "-", "-", "-", ""},
    {6, 131, "casutics_autoSave", "bool", "0", "-", "check box 974", ""},
    {6, 132, "caustics_autoSaveFileName", "filename", "-", "-", "-", ""},
    {6, 133, "caustics_switchToSavedMap", "bool", "0", "-", "check box 975", ""},
    {6, 244, "caustics_maxDensity", "world", "0.0", "0.0 .. 1000000000.0",
     "spinner (world) 496/498, step auto", ""},
    {6, 272, "caustics_showCalcPhase", "bool", "0", "-", "check box 465", ""},
    {7, 60, "environment_gi_on", "bool", "0", "-", "check box 582", ""},
    {7, 61, "environment_gi_color", "color", "(0.8, 0.9, 1)", "-", "colour swatch 585",
     "animatable"},
    {7, 62, "environment_gi_color_multiplier", "float", "1.0", "-1000000.0 .. 1000000.0",
     "spinner (float) 587/589, step auto", "animatable"},
    {7, 63, "environment_gi_map", "texmap", "-", "-", "map button 591", ""},
    {7, 64, "environment_gi_map_on", "bool", "1", "-", "check box 593", ""},
    {7, 143, "environment_rr_on", "bool", "0", "-", "check box 989", ""},
    {7, 144, "environment_rr_color", "color", "(0, 0, 0)", "-", "colour swatch 595", "animatable"},
    {7, 145, "environment_rr_color_multiplier", "float", "1.0", "-1000000.0 .. 1000000.0",
     "spinner (float) 597/599, step auto", "animatable"},
    {7, 146, "environment_rr_map", "texmap", "-", "-", "map button 601", ""},
    {7, 147, "environment_rr_map_on", "bool", "1", "-", "check box 603", ""},
    {7, 249, "environment_refract_on", "bool", "0", "-", "check box 990", ""},
    {7, 250, "environment_refract_color", "color", "(0, 0, 0)", "-", "colour swatch 596",
     "animatable"},
    {7, 251, "environment_refract_color_multiplier", "float", "1.0", "-1000000.0 .. 1000000.0",
     "spinner (float) 598/600, step auto", "animatable"},
    {7, 252, "environment_refract_map", "texmap", "-", "-", "map button 602", ""},
    {7, 253, "environment_refract_map_on", "bool", "1", "-", "check box 604", ""},
    {9, 82, "gbuffer_channelMask", "int", "0", "-", "-", ""},
    {9, 108, "colorMapping_type", "int", "0", "0 .. 6", "-", ""},
    {9, 109, "colorMapping_darkMult", "float", "1.0", "-1000000.0 .. 1000000.0",
     "spinner (float) 881/882, step 0.1", "animatable"},
    {9, 110, "colorMapping_brightMult", "float", "1.0", "-1000000.0 .. 1000000.0",
     "spinner (float) 883/884, step 0.1", "animatable"},
    {9, 265, "colorMapping_gamma", "float", "1.0", "1e-06 .. 1000000.0",
     "spinner (float) 885/886, step 0.1", ""},
    {9, 178, "colorMapping_affectBackground", "bool", "1", "-", "check box 1330", ""},
    {9, 241, "colorMapping_clampOutput", "bool", "0", "-", "check box 1331", ""},
    {9, 258, "colorMapping_subpixel", "bool", "0", "-", "check box 1332", ""},
    {9, 273, "colorMapping_adaptationOnly", "bool", "0", "-", "check box 1333", ""},
    {10, 83, "camera_type", "int", "0", "0 .. 6",
     "drop-down list 709 (items filled by the rollout)", ""},
    {10, 98, "camera_overrideFOV", "bool", "0", "-", "check box 852", ""},
    {10, 99, "camera_fov", "float", "45.0", "0.0 .. 360.0", "spinner (float) 846/849, step 1.0",
     "animatable"},
    {10, 100, "camera_cyl_height", "float", "400.0", "0.0 .. 1000000000.0",
     "spinner (float) 856/857, step 1.0", "animatable"},
    {10, 101, "camera_fish_autoDistance", "bool", "1", "-", "check box 858", ""},
    {10, 102, "camera_fish_distance", "float", "2.0", "0.0 .. 1000000000.0",
     "spinner (float) 860/861, step 1.0", "animatable"},
    {10, 103, "camera_fish_curve", "float", "1.0", "0.0 .. 1000000000.0",
     "spinner (float) 865/867, step 1.0", "animatable"},
    {10, 11, "dof_on", "bool", "0", "-", "check box 352", ""},
    {10, 12, "dof_distance", "world", "200.0", "0.0 .. 1000000.0",
     "spinner (world) 322/354, step auto", "animatable"},
    {10, 56, "dof_getFromCamera", "bool", "0", "-", "check box 566", ""},
    {10, 13, "dof_shutter", "world", "5.0", "0.0 .. 1000000.0",
     "spinner (world) 358/364, step auto", "animatable"},
    {10, 14, "dof_subdivs", "int", "6", "1 .. 100", "spinner (int) 368/376, step auto", ""},
    {10, 221, "dof_bias", "float", "0.0", "-1000000.0 .. 1000000.0",
     "spinner (float) 1523/1524, step 0.1", ""},
    {10, 222, "dof_sides_on", "bool", "0", "-", "check box 1528", ""},
    {10, 223, "dof_sides_num", "int", "5", "3 .. 12", "spinner (int) 1525/1526, step 1.0", ""},
    {10, 224, "dof_sides_rotation", "angle", "0.0", "0.0 .. 1000000.0",
     "spinner (float) 1530/1531, step 1.0", "animatable"},
    {10, 248, "dof_anisotropy", "float", "0.0", "-1.0 .. 1.0",
     "spinner (float) 1533/1534, step 1.0", ""},
    {10, 65, "moblur_on", "bool", "0", "-", "check box 640", ""},
    {10, 73, "moblur_duration", "float", "1.0", "1e-06 .. 1000.0",
     "spinner (float) 662/663, step 0.1", ""},
    {10, 162, "moblur_intervalCenter", "float", "0.5", "0.0 .. 1.0",
     "spinner (float) 673/675, step 0.1", ""},
    {10, 76, "moblur_geomSamples", "int", "2", "2 .. 1000", "spinner (int) 670/671, step 1.0", ""},
    {10, 74, "moblur_prepassSamples", "int", "1", "1 .. 1000", "spinner (int) 665/666, step 1.0",
     ""},
    {10, 66, "moblur_qmc_minSamples", "int", "6", "1 .. 100", "spinner (int) 642/643, step 1.0",
     ""},
    {10, 104, "moblur_geometryParticles", "bool", "0", "-", "check box 870", ""},
    {10, 197, "moblur_bias", "float", "0.0", "-1000000.0 .. 1000000.0",
     "spinner (float) 1429/1431, step 0.1", ""},
    {11, 32, "system_distributedRender", "bool", "0", "-", "check box 536", ""},
    {11, 44, "system_raycaster_maxLevels", "int", "60", "1 .. 100",
     "spinner (int) 548/550, step 1.0", ""},
    {11, 45, "system_raycaster_minLeafSize", "world", "0.0", "0.0 .. 1000000.0",
     "spinner (world) 524/527, step 0.01", ""},
    {11, 46, "system_raycaster_faceLevelCoeff", "float", "2.0", "0.0 .. 100.0",
     "spinner (float) 519/521, step 0.1", ""},
    {11, 191, "system_raycaster_memLimit", "int", "400", "100 .. 3000",
     "spinner (int) 1416/1417, step 1.0", ""},
    {11, 127, "system_instancedObjects", "int", "0", "-",
     "drop-down list 20323: \"Static\", \"Dynamic\"", ""},
    {11, 47, "system_region_x", "int", "64", "1 .. 1000", "spinner (int) 551/552, step 1.0", ""},
    {11, 48, "system_region_y", "int", "64", "1 .. 1000", "spinner (int) 553/554, step 1.0", ""},
    {11, 49, "system_region_meaning", "int", "0", "0 .. 1", "-", ""},
    {11, 50, "system_region_sequence", "int", "4", "0 .. 5", "-", ""},
    {11, 54, "system_region_sequence_reverse", "int", "0", "-", "check box 563", ""},
    {11, 51, "system_previousRender", "int", "0", "0 .. 4", "-", ""},
    {11, 266, "system_region_lockSize", "bool", "1", "-", "check box 1128", ""},
    {11, 107, "system_frameStamp_on", "bool", "0", "-", "check box 875", ""},
    {11, 106, "system_frameStamp_string", "string",
     "\"Kelo %keloversion | file: %filename | frame: %frame | primitives: %primitives | render "
     "time: %rendertime\"",
     "-", "edit box 874", ""},
    {11, 165, "system_frameStamp_fullWidth", "bool", "1", "-", "check box 1042", ""},
    {11, 166, "system_frameStamp_justify", "int", "0", "0 .. 2", "-", ""},
    {11, 112, "system_workInCameraSpace", "bool", "1", "-", "check box 907", ""},
    {11, 168, "system_checkForMissingFiles", "bool", "0", "-", "check box 1065", ""},
    {11, 169, "system_optimizedAtmospherics", "bool", "0", "-", "check box 1092", ""},
    {11, 184, "system_lowThreadPriority", "bool", "0", "-", "check box 1341", ""},
    {11, 182, "system_keloLog_show", "bool", "1", "-", "check box 1338", ""},
    {11, 183, "system_keloLog_level", "int", "3", "1 .. 4", "spinner (int) 1339/1340, step 1.0",
     ""},
    {11, 230, "system_keloLog_file", "filename", "\"c:\\KeloLog.txt\"", "-", "edit box 20273", ""},
    {11, 246, "system_keloLog_ccToDebugger", "bool", "0", "-", "-", ""},
    {11, 247, "system_numThreads", "int", "0", "-", "-", ""},
    {12, 94, "qmc_timeDependent", "bool", "1", "-", "check box 702", ""},
    {12, 95, "qmc_importanceSampling", "float", "1.0", "0.0 .. 1.0",
     "spinner (float) 833/836, step 0.1", ""},
    {12, 96, "qmc_earlyTermination_amount", "float", "0.85", "0.0 .. 1.0",
     "spinner (float) 827/839, step 0.1", ""},
    {12, 97, "qmc_earlyTermination_threshold", "float", "0.01", "0.0 .. 1.0",
     "spinner (float) 830/841, step 0.1", ""},
    {12, 148, "qmc_earlyTermination_minSamples", "int", "8", "2 .. 1000",
     "spinner (int) 848/851, step 1.0", ""},
    {12, 211, "qmc_subdivs_mult", "float", "1.0", "1e-06 .. 1000000.0",
     "spinner (float) 850/853, step 0.1", ""},
    {12, 257, "qmc_pathSampler_type", "int", "0", "0 .. 1",
     "drop-down list 999: \"Default\", \"Latin super cube\"", ""},
    {13, 113, "photonMap_bounces", "int", "10", "0 .. 100", "spinner (int) 941/942, step 1.0", ""},
    {13, 114, "photonMap_searchDist", "world", "20.0", "0.0 .. 1000000.0",
     "spinner (world) 944/945, step auto", ""},
    {13, 122, "photonMap_autoDist", "bool", "1", "-", "check box 962", ""},
    {13, 115, "photonMap_maxPhotons", "int", "30", "0 .. 10000", "spinner (int) 947/948, step 1.0",
     ""},
    {13, 116, "photonMap_convert", "bool", "0", "-", "check box 949", ""},
    {13, 117, "photonMap_interpSamples", "int", "10", "1 .. 10000",
     "spinner (int) 951/952, step 1.0", ""},
    {13, 121, "photonMap_multiplier", "float", "1.0", "0.0 .. 1000000.0",
     "spinner (float) 960/961, step auto", ""},
    {13, 123, "photonMap_convexHullEstimate", "bool", "0", "-", "check box 963", ""},
    {13, 149, "photonMap_storeDirectLight", "bool", "1", "-", "check box 990", ""},
    {13, 150, "photonMap_retraceCorners", "float", "0.0", "0.0 .. 1000000.0",
     "spinner (float) 992/993, step 0.1", ""},
    {13, 151, "photonMap_retraceBounces", "int", "10", "0 .. 1000",
     "spinner (int) 997/1005, step 1.0", ""},
    {13, 181, "photonMap_maxDensity", "world", "0.0", "0.0 .. 1000000000.0",
     "spinner (world) 1118/1120, step 1.0", ""},
    {13, 118, "photonMap_mode", "int", "0", "0 .. 1",
     "drop-down list 999: \"New map\", \"From file\"", ""},
    {13, 119, "photonMap_loadFileName", "filename", "-", "-", "edit box 1329", ""},
    {13, 120, "photonMap_saveFileName", "filename", "-", "-", "-", ""},
    {13, 134, "photonMap_dontDelete", "bool", "1", "-", "check box 971", ""},
    {13, 135, "photonMap_autoSave", "bool", "0", "-", "check box 972", ""},
    {13, 136, "photonMap_autoSaveFileName", "filename", "-", "-", "-", ""},
    {13, 137, "photonMap_switchToSavedMap", "bool", "0", "-", "check box 973", ""},
    {13, 271, "photonMap_showCalcPhase", "bool", "0", "-", "check box 995", ""},
    {14, 153, "options_displacement", "bool", "1", "-", "check box 1028", ""},
    {14, 154, "options_lights", "bool", "1", "-", "check box 1034", ""},
    {14, 227, "options_hiddenLights", "bool", "1", "-", "check box 1128", ""},
    {14, 155, "options_shadows", "bool", "1", "-", "check box 1029", ""},
    {14, 156, "options_defaultLights", "bool", "1", "-", "check box 1035", ""},
    {14, 157, "options_reflectionRefraction", "bool", "1", "-", "check box 1030", ""},
    {14, 158, "options_limitDepth", "bool", "0", "-", "check box 1033", ""},
    {14, 159, "options_maxDepth", "int", "2", "1 .. 1000", "spinner (int) 1031/1032, step 1.0", ""},
    {14, 160, "options_maps", "bool", "1", "-", "check box 1036", ""},
    {14, 161, "options_filterMaps", "bool", "1", "-", "check box 1037", ""},
    {14, 186, "options_transpMaxLevels", "int", "50", "1 .. 1000",
     "spinner (int) 1387/1388, step 1.0", ""},
    {14, 187, "options_transpCutoff", "float", "0.001", "0.0 .. 1000000.0",
     "spinner (float) 1389/1390, step 0.001", ""},
    {14, 188, "options_dontRenderImage", "bool", "0", "-", "check box 1391", ""},
    {14, 218, "options_overrideMtl_on", "bool", "0", "-", "check box 1503", ""},
    {14, 219, "options_overrideMtl_mtl", "mtl", "-", "-", "material button 1513", "flag 0x4000"},
    {14, 220, "options_showGIOnly", "bool", "0", "-", "check box 1504", ""},
    {14, 231, "options_ray_bias", "float", "0.0", "0.0 .. 1000000.0",
     "spinner (float) 1392/1393, step 0.001", ""},
    {14, 240, "options_glossyEffects", "bool", "1", "-", "check box 1505", ""},
    {14, 283, "options_geom_backfaceCull", "bool", "0", "-", "check box 1038", ""},
    {14, 284, "options_mtl_filterMaps_indirect", "bool", "0", "-", "check box 1039", ""},
    {14, 285, "options_useLegacyModels", "bool", "0", "-", "check box 1394", ""},
    {14, 286, "options_use3dsMaxPhotometricUnits", "bool", "1", "-", "check box 1395", ""},
    {15, 170, "output_on", "bool", "0", "-", "check box 1097", ""},
    {15, 171, "output_width", "int", "640", "1 .. 50000", "spinner (int) 1099/1100, step 1.0", ""},
    {15, 172, "output_height", "int", "480", "1 .. 50000", "spinner (int) 1101/1102, step 1.0", ""},
    {15, 261, "output_aspect", "float", "1.0", "1e-09 .. 1000000000.0",
     "spinner (float) 20312/20313, step 0.1", ""},
    {15, 173, "output_fileOnly", "bool", "0", "-", "check box 1098", ""},
    {15, 174, "output_saveFile", "bool", "0", "-", "check box 1096", ""},
    {15, 175, "output_fileName", "string", "\"\"", "-", "-", ""},
    {15, 176, "output_saveRawFile", "bool", "0", "-", "check box 1104", ""},
    {15, 177, "output_rawFileName", "string", "\"\"", "-", "edit box 1105",
     "control starts disabled"},
    {15, 189, "output_useram", "bool", "1", "-", "check box 1405", ""},
    {15, 190, "output_genpreview", "bool", "0", "-", "check box 1406", ""},
    {15, 225, "output_splitgbuffer", "bool", "0", "-", "check box 1614", ""},
    {15, 226, "output_splitfilename", "string", "\"\"", "-", "-", ""},
    {15, 229, "output_splitbitmap", "bitmap", "-", "-", "-", ""},
    {15, 228, "output_getsetsfrommax", "bool", "1", "-", "check box 1407", ""},
    {15, 254, "output_splitRGB", "bool", "1", "-", "check box 1615", ""},
    {15, 256, "output_splitAlpha", "bool", "1", "-", "check box 1616", ""},
    {15, 274, "output_renderType", "int", "0", "0 .. 4", "-", ""},
    {15, 275, "output_regxmin", "int", "0", "-2147483648 .. 2147483647", "-", "animatable"},
    {15, 277, "output_regxmax", "int", "0", "-2147483648 .. 2147483647", "-", "animatable"},
    {15, 276, "output_regymin", "int", "0", "-2147483648 .. 2147483647", "-", "animatable"},
    {15, 278, "output_regymax", "int", "0", "-2147483648 .. 2147483647", "-", "animatable"},
    {15, 280, "output_force32bit_3dsmax_vfb", "bool", "0", "-", "-", ""},
    {15, 281, "output_rawExrUseHalf", "bool", "1", "-", "-", ""},
    {16, 192, "displacement_overrideMax", "bool", "1", "-", "check box 1422", ""},
    {16, 193, "displacement_edgeLength", "float", "4.0", "1e-06 .. 1000000.0",
     "spinner (float) 1423/1424, step 1.0", ""},
    {16, 194, "displacement_viewDependent", "bool", "1", "-", "check box 1425", ""},
    {16, 195, "displacement_maxSubdivs", "int", "256", "1 .. 512",
     "spinner (int) 1426/1428, step 1.0", ""},
    {16, 196, "displacement_tightBounds", "bool", "1", "-", "check box 1430", ""},
    {16, 233, "displacement_amount", "float", "1.0", "-1000000.0 .. 1000000.0",
     "spinner (float) 1427/1429, step auto", ""},
    {16, 234, "displacement_relative", "bool", "-", "-", "check box 1431", ""},
    {17, 204, "qmcgi_subdivs", "int", "8", "1 .. 5000", "spinner (int) 396/400, step 1.0", ""},
    {17, 205, "qmcgi_depth", "int", "3", "1 .. 500", "spinner (int) 433/437, step 1.0", ""},
    {18, 198, "lightcache_subdivs", "int", "1000", "1 .. 65000",
     "spinner (int) 1441/1442, step 1.0", ""},
    {18, 199, "lightcache_sampleSize", "float", "0.02", "0.0 .. 1000000000.0",
     "spinner (float) 1433/1434, step auto", ""},
    {18, 200, "lightcache_filter_type", "int", "1", "-",
     "drop-down list 1477 (items filled by the rollout)", ""},
    {18, 201, "lightcache_filter_size", "float", "0.04", "1e-06 .. 1000000000.0",
     "spinner (float) 1435/1436, step auto", ""},
    {18, 202, "lightcache_bounces", "int", "100", "1 .. 500", "-", ""},
    {18, 203, "lightcache_showCalcPhase", "int", "0", "-", "check box 1443", ""},
    {18, 206, "lightcache_storeDirectLight", "int", "1", "-", "check box 1445", ""},
    {18, 207, "lightcache_scale", "int", "0", "0 .. 1",
     "drop-down list 1456 (items filled by the rollout)", ""},
    {18, 208, "lightcache_mode", "int", "0", "0 .. 3",
     "drop-down list 999: \"Single frame\", \"Fly-through\", \"From file\", \"Progressive path "
     "tracing\"",
     ""},
    {18, 209, "lightcache_loadFileName", "filename", "-", "-", "edit box 1472", ""},
    {18, 210, "lightcache_saveFileName", "filename", "-", "-", "-", ""},
    {18, 212, "lightcache_interpSamples", "int", "10", "1 .. 10000",
     "spinner (int) 1447/1449, step 1.0", ""},
    {18, 213, "lightcache_prefilter_on", "bool", "0", "-", "check box 1131", ""},
    {18, 214, "lightcache_prefilter_samples", "int", "10", "2 .. 1000",
     "spinner (int) 1459/1461, step 1.0", ""},
    {18, 235, "lightcache_dontDelete", "bool", "1", "-", "check box 20285", ""},
    {18, 236, "lightcache_autoSave", "bool", "0", "-", "check box 20286", ""},
    {18, 237, "lightcache_autoSaveFileName", "filename", "-", "-", "-", ""},
    {18, 238, "lightcache_switchToSavedMap", "bool", "0", "-", "check box 20289", ""},
    {18, 242, "lightcache_useForGlossyRays", "bool", "0", "-", "check box 1128", ""},
    {18, 243, "lightcache_numPasses", "int", "4", "1 .. 64", "spinner (int) 1444/1446, step 1.0",
     ""},
    {18, 255, "lightcache_adaptiveTracing", "bool", "0", "-", "check box 1448", ""},
    {18, 264, "lightcache_adaptiveTracing_dirsOnly", "bool", "0", "-", "check box 1450", ""},
    {2, 34, "", "int", "1", "1 .. 10000", "-", ""},
    {2, 35, "", "bool", "0", "-", "-", ""},
    {2, 0, "", "float", "0.15", "0 .. 1000", "-", ""},
    {2, 5, "", "int", "1", "1 .. 10000", "-", ""},
    {2, 2, "", "int", "4", "1 .. 10000", "-", ""},
    {2, 4, "", "bool", "1", "-", "-", ""},
    {2, 33, "", "bool", "0", "-", "-", ""},
    {2, 36, "", "int", "-1", "-3 .. 8", "-", ""},
    {2, 37, "", "int", "2", "-3 .. 8", "-", ""},
    {2, 38, "", "float", "0.1", "0 .. 1000", "-", ""},
    {2, 43, "", "bool", "1", "-", "-", ""},
    {2, 39, "", "bool", "1", "-", "-", ""},
    {2, 84, "", "bool", "0", "-", "-", ""},
    {2, 85, "", "bool", "0", "-", "-", ""},
    {2, 86, "", "bool", "0", "-", "-", ""},
    {2, 87, "", "float", "0.05", "0 .. 1", "-", ""},
    {2, 88, "", "bool", "0", "-", "-", ""},
    {2, 89, "", "float", "5.0", "0 .. 1000000", "-", ""},
    {3, 6, "", "bool", "1", "-", "-", ""},
    {3, 185, "", "reftarg", "-", "-", "-", "owner's reference 1"},
    {3, 7, "", "float", "1.5", "-", "-", "transient, through the accessor"},
    {3, 8, "", "float", "0", "-", "-", "transient, through the accessor"},
    {3, 9, "", "float", "0", "-", "-", "transient, through the accessor"},
    {3, 10, "", "float", "0", "-", "-", "transient, through the accessor"},
    {3, 11, "", "bool", "0", "-", "-", ""},
    {3, 12, "", "float", "200", "0 .. 1000000", "-", "animatable"},
    {3, 56, "", "bool", "0", "-", "-", ""},
    {3, 13, "", "float", "5", "0 .. 1000000", "-", "animatable"},
    {3, 14, "", "int", "6", "1 .. 100", "-", ""},
    {4, 19, "", "int", "50", "1 .. 1000", "-", ""},
    {4, 20, "", "int", "1", "1 .. 1000", "-", ""},
    {4, 23, "", "int", "3", "1 .. 1000", "-", ""},
    {4, 26, "", "int", "-3", "-100 .. 100", "-", ""},
    {4, 18, "", "int", "0", "-100 .. 100", "-", ""},
    {4, 21, "", "int", "100", "1 .. 1000", "-", ""},
    {4, 22, "", "int", "20", "1 .. 10000", "-", ""},
    {4, 52, "", "float", "0.4", "0 .. 1000", "-", ""},
    {4, 53, "", "float", "0.5", "0 .. 1000", "-", ""},
    {4, 111, "", "float", "0.1", "0 .. 1000", "-", ""},
    {4, 55, "", "bool", "0", "-", "-", ""},
    {4, 124, "", "bool", "0", "-", "-", ""},
    {4, 141, "", "bool", "0", "-", "-", ""},
    {4, 142, "", "int", "4", "0 .. 10", "-", ""},
    {4, 24, "", "bool", "0", "-", "-", ""},
    {4, 25, "", "int", "2", "1 .. 1000", "-", ""},
    {4, 105, "", "bool", "1", "-", "-", ""},
    {8, 65, "", "bool", "0", "-", "-", ""},
    {8, 73, "", "float", "1.0", "0.000001 .. 1000000", "-", ""},
    {8, 162, "", "float", "0.5", "0 .. 1", "-", ""},
    {8, 76, "", "int", "2", "2 .. 1000", "-", ""},
    {8, 74, "", "int", "1", "1 .. 1000", "-", ""},
    {8, 69, "", "int", "0", "0 .. 1", "-", ""},
    {8, 66, "", "int", "6", "1 .. 100", "-", ""},
    {8, 67, "", "int", "36", "1 .. 100", "-", ""},
    {8, 68, "", "float", "0.005", "0.000001 .. 100", "-", ""},
    {8, 70, "", "int", "4", "1 .. 1000", "-", ""},
    {8, 71, "", "int", "8", "1 .. 1000", "-", ""},
    {8, 72, "", "float", "0.01", "0.000001 .. 100", "-", ""},
    {8, 104, "", "bool", "0", "-", "-", ""},
    {8, 197, "", "float", "0", "-1000000 .. 1000000", "-", ""},
    {11, 81, "", "bool", "1", "-", "check box 701", ""},
    {11, 152, "", "bool", "0", "-", "check box 996", ""},
    {11, 163, "", "bool", "0", "-", "check box 998", ""},
    {11, 164, "", "bool", "0", "-", "check box 1004", ""},
    {13, 138, "", "int", "0", "-", "-", ""},
};

// Keyed by internal name, spelt exactly as in expectedParams, for instance
// imageSamper_normal_threshold. The texts are compared in full, so wording and punctuation are
// part of the expectation. A parameter whose name has no entry here is expected to have no
// tooltip, apart from the one entry the test adds itself.
const std::pair<const char*, const char*> expectedTooltips[] = {
    {"filter_on", "Enable image filtering."},
    {"fixedRate_subdivs",
     "The number of samples per pixel (2 means four samples per pixel, 3 means nine samples per "
     "pixel etc)."},
    {"fixedRate_rand",
     "Displaces the samples within a pixel to avoid aliasing artifacts with strongly "
     "horizontal/vertical lines."},
    {"twoLevel_baseSubdivs",
     "The number of samples for the base image sampling pass (2 means four samples per pixel, 3 "
     "means nine samples per pixel etc)."},
    {"twoLevel_fineSubdivs",
     "The number of samples for the second (higher quality) image sampling pass (2 means four "
     "samples per pixel, 3 means nine samples, 4 means sixteen samples etc)."},
    {"adaptiveSubdivision_minRate",
     "Initial image sampling rate; 0 means one sample at pixel corners, -1 means one sample every "
     "two pixels, -2 means one sample every four pixels etc."},
    {"adaptiveSubdivision_maxRate",
     "Maximum image sampling rate (or pixel subdivision depth); 1 means pixels will be subdivided "
     "at most once, 2 means at most 2 times etc."},
    {"adaptiveSubdivision_threshold",
     "The minimal difference between colors of neighboring samples that will cause them to be "
     "supersampled. Lower values will produce better antialiasing, but will increase rendering "
     "time."},
    {"adaptiveSubdivision_rand",
     "Displaces the samples within a pixel to avoid aliasing artifacts with strongly "
     "horizontal/vertical lines."},
    {"imageSampler_outline", "Always supersample object edges (with max rate)."},
    {"imageSampler_mtlID", "Always supersample between different material IDs (with max rate)"},
    {"imageSampler_normal",
     "Always supersample if angle between normals is more than a given threshold."},
    {"imageSamper_normal_threshold",
     "Threshold to determine when two surface normals are too different."},
    {"imageSampler_zvalue",
     "Always supersample if the sample z-value difference (in world units) is more than a given "
     "threshold."},
    {"imageSampler_zvalue_threshold",
     "The threshold used to determine if z-value difference (in world units) is big enough to "
     "supersample."},
    {"gi_on", "Enable indirect (global) illumination."},
    {"gi_primary_multiplier", "Multiplier for the diffuse indirect illumination effect."},
    {"gi_secondary_multiplier",
     "Multiplier for secondary diffuse bounces. Note that the result from *each* secondary bounce "
     "is multiplied by this number."},
    {"gi_irradmap_minRate",
     "The inital image pre-pass rate; 0 means one sample per pixel, -1 means one sample every two "
     "pixels, -2 means one sample every four pixels, -3 means one sample every eight pixels etc."},
    {"gi_irradmap_maxRate",
     "The maximum image pre-pass rate; 0 means at most one sample per pixel, 1 means at most four "
     "samples per pixel, 2 means at most eight samples per pixel etc."},
    {"gi_irradmap_subdivs",
     "The maximum number of samples used to compute diffuse indirect illumination for a single GI "
     "sample. Note that the actual number of samples also depends on the settings in the QMC "
     "Sampler roll-out; 3 means max. nine samples, 10 means max. 100 samples, 50 means max. 2500 "
     "samples."},
    {"gi_irradmap_interpSamples",
     "Number of closest GI samples that will be used to interpolate the diffuse illumination "
     "during the actual rendering. Higher values will produce smoother, but also more blurry "
     "global illumination."},
    {"gi_irradmap_colorThreshold",
     "The effect of color variation on the density of GI samples. Lower values will cause more "
     "samples to be computed and will therefore provide better approximation of the indirect "
     "illumination."},
    {"gi_irradmap_normalThreshold",
     "The effect of surface normal variation on the density of GI samples; lower values will cause "
     "more samples to be computed for areas with varying normals."},
    {"gi_irradmap_distThreshold",
     "The effect of object proximity on the density of GI samples; higher values will cause more "
     "samples to be concentrated around corners and places where objects meet; this is "
     "particularly useful in animations."},
    {"gi_irradmap_showSamples",
     "Show the individual GI samples in the irradiance map. Useful for tuning your scene to make "
     "sure that samples go in the areas that most need them."},
    {"gi_irradmap_showCalcPhase",
     "Shows the irradiance map as it is being computed. Useful for preview purposes."},
    {"gi_irradmap_showDirectLight",
     "Shows direct illumination while the irradiance map is being computed. Useful for preview "
     "purposes."},
    {"adv_irradmap_checkSampleVisibility",
     "Causes only directly visible GI samples to be used during interpolation; this will prevent "
     "light leaking through walls, for example, at the expense of slightly longer rendering time."},
};

// Display names that are not the internal name.
const std::pair<const char*, const char*> expectedDisplayNames[] = {
    {"gi_irradmap_detail_on", "irradmap_detail_on"},
    {"gi_irradmap_detail_radius", "irradmap_detail_radius"},
    {"gi_irradmap_detail_subdivsMult", "irradmap_detail_subdivsMult"},
    {"gi_irradmap_detail_scale", "irradmap_detail_scale"},
    {"gi_irradmap_previewMode", "irradmap_previewMode"},
    {"caustics_maxDensity", "caustics_maxDens"},
    {"qmc_timeDependent", "qmc_lockToPixels"},
    {"output_genpreview", "output_genrpeview"},
    {"output_splitbitmap", "output_splitBitmap"},
    {"lightcache_adaptiveTracing_dirsOnly", "lightcahe_adaptiveTracing_dirsOnly"},
};

// Turns the type code into the word used in the type column, so that a mismatch is reported as two
// readable words and not as two numbers.
const char* typeName(int type) {
  switch (type) {
    case TYPE_INT:
      return "int";
    case TYPE_BOOL:
      return "bool";
    case TYPE_FLOAT:
      return "float";
    case TYPE_WORLD:
      return "world";
    case TYPE_ANGLE:
      return "angle";
    case TYPE_RGBA:
      return "color";
    case TYPE_STRING:
      return "string";
    case TYPE_FILENAME:
      return "filename";
    case TYPE_TEXMAP:
      return "texmap";
    case TYPE_MTL:
      return "mtl";
    case TYPE_BITMAP:
      return "bitmap";
    case TYPE_REFTARG:
      return "reftarg";
    default:
      // No row uses "?", so a parameter of a type that is not listed above fails the comparison
      // instead of passing unnoticed. A new type needs a case here, and matches() needs to know
      // which member of the value holds it.
      return "?";
  }
}

// These types keep their value in the integer member of PB2Value, so a bool written "1" is read
// exactly like an int.
bool isIntType(int type) { return type == TYPE_INT || type == TYPE_BOOL; }
// World distances and angles are kept in the same float member as plain floats; only the type code
// tells them apart. Leaving one out here would send its rows to the last line of matches(), which
// accepts nothing but "-".
bool isFloatType(int type) {
  return type == TYPE_FLOAT || type == TYPE_WORLD || type == TYPE_ANGLE;
}
// File names are stored and compared as ordinary strings.
bool isTextType(int type) { return type == TYPE_STRING || type == TYPE_FILENAME; }

// Building a std::string from a null pointer is undefined, and a lookup may return null. The
// visible placeholder lets such a case show up as a plain mismatch in the test output.
std::string text(const char* s) { return s ? s : "(null)"; }

// Resolves a string id from a description. An id without text, such as 0, gives "(null)" here; the
// test that needs to see the null itself calls getString() directly.
std::string schemaString(int id) { return text(settingsSchema().getString(id)); }

// The control as the tables word it.
std::string controlText(const ParamDef& def) {
  // Checked before the ids are touched, because without controls there is no first id to read. The
  // control type is ignored in that case.
  if (def.ctrl_count == 0) return "-";
  // The first id names the control in every wording below. Only a spinner goes on to use the
  // second one.
  const int id = def.ctrl_IDs[0];
  char buffer[64];
  switch (def.ctrl_type) {
    case TYPE_SPINNER: {
      // Taken from the spinner's edit type and not from the parameter's type, and the two can
      // differ: dof_sides_rotation is an "angle" with a "float" spinner. Any edit type other than
      // int and float is worded as "world".
      const char* kind = def.spin_type == EDITTYPE_INT     ? "int"
                         : def.spin_type == EDITTYPE_FLOAT ? "float"
                                                           : "world";
      // A scale of zero keeps this word, so "step auto" in a row means that spin_scale is exactly
      // 0.
      std::string step = "auto";
      if (def.spin_scale != 0.0f) {
        // Whole steps keep one decimal because the tables write "1.0", which %g would shorten to
        // "1". For the others %g rounds to six significant digits, which hides the float's inexact
        // tail: 0.01f is held as about 0.0099999998 and still prints as "0.01".
        std::snprintf(buffer, sizeof buffer,
                      def.spin_scale == std::floor(def.spin_scale) ? "%.1f" : "%g", def.spin_scale);
        step = buffer;
      }
      // Joins both ids with a slash in the order of ctrl_IDs. With ids 530 and 533, an int edit
      // type and a scale of 1 the result is "spinner (int) 530/533, step 1.0".
      return "spinner (" + std::string(kind) + ") " + std::to_string(id) + "/" +
             std::to_string(def.ctrl_IDs[1]) + ", step " + step;
    }
    // The wording follows the control alone. lightcache_showCalcPhase has type int and is still
    // expected to be shown by a check box.
    case TYPE_SINGLECHEKBOX:
      return "check box " + std::to_string(id);
    case TYPE_EDITBOX:
      return "edit box " + std::to_string(id);
    case TYPE_COLORSWATCH:
      return "colour swatch " + std::to_string(id);
    case TYPE_TEXMAPBUTTON:
      return "map button " + std::to_string(id);
    case TYPE_MTLBUTTON:
      return "material button " + std::to_string(id);
    case TYPE_INT_COMBOBOX: {
      std::string list = "drop-down list " + std::to_string(id);
      // A list without items in the description is a case of its own and not an empty list, so the
      // row has to say so in these words.
      if (def.item_count == 0) return list + " (items filled by the rollout)";
      // Each item is a string id and is resolved to its text. The first item is introduced by a
      // colon and the others by a comma, so list 20323 with two items becomes: drop-down list
      // 20323: "Static", "Dynamic". The order of the items is checked along with their texts.
      for (int i = 0; i < def.item_count; i++)
        list += (i == 0 ? ": \"" : ", \"") + schemaString(def.items[i]) + "\"";
      return list;
    }
    // No control column contains "?", so a control type without a case here makes its row fail.
    default:
      return "?";
  }
}

// The flags and extras as the tables' notes word them.
std::string notesText(const ParamDef& def) {
  // The notes are collected in a fixed order, which a row with more than one note has to follow.
  std::vector<std::string> notes;
  if (def.flags & P_ANIMATABLE) notes.push_back("animatable");
  // This note needs both the flag and an accessor. Its rows are the filter parameters 7 to 10 in
  // blocks 2 and 3.
  if ((def.flags & P_TRANSIENT) && def.accessor) notes.push_back("transient, through the accessor");
  // The reference number is part of the note, so filter_kernel is tied to reference 1 of the owner
  // and not just to the flag.
  if (def.flags & P_OWNERS_REF) notes.push_back("owner's reference " + std::to_string(def.refno));
  // Removes the three flags dealt with above and reports whatever is left as one hexadecimal
  // number. An unexpected flag thus changes the text and fails the row, while an expected one is
  // written out, as in "flag 0x4000" for options_overrideMtl_mtl. A flag that gets its own wording
  // must also be added to this mask, or it is reported twice.
  if (int other = def.flags & ~(P_ANIMATABLE | P_TRANSIENT | P_OWNERS_REF)) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "flag 0x%x", other);
    notes.push_back(buffer);
  }
  // Adds one note for each parameter whose control this one switches on. For imageSampler_normal
  // that is a single entry, parameter 87, the threshold that goes with it.
  for (int i = 0; i < def.enable_ctrl_count; i++)
    notes.push_back("enables the control of parameter " + std::to_string(def.enable_ctrls[i]));
  // Enabled is the usual state and goes unmentioned, so only the exception appears in the tables,
  // as for output_rawFileName.
  if (!def.ctrl_enabled) notes.push_back("control starts disabled");
  std::string joined;
  // Puts "; " only between notes, since joined is still empty when the first one is added. Without
  // notes the result stays empty and equals the "" in the rows.
  for (const std::string& note : notes) joined += (joined.empty() ? "" : "; ") + note;
  return joined;
}

// Whether a value of the parameter's type is the one written as written ("-": none, zero).
bool matches(const ParamDef& def, const PB2Value& value, const std::string& written) {
  // Numbers are read as decimal. A "-" demands zero, so displacement_relative, whose row gives no
  // default, passes only if its stored value is 0.
  if (isIntType(def.type))
    return value.i == (written == "-" ? 0 : std::strtol(written.c_str(), nullptr, 10));
  // Exact comparison works because the text is parsed to the nearest float, the same value that a
  // float constant of that decimal has. Different spellings of one number are equal too: "1e-06"
  // and "0.000001" both occur in the tables and give the same bound. Parsing as double would break
  // this for values such as 0.1.
  if (isFloatType(def.type))
    return value.f == (written == "-" ? 0.0f : std::strtof(written.c_str(), nullptr));
  // A colour must be written as three numbers in brackets, such as "(0.8, 0.9, 1)". Anything else,
  // "-" included, is refused before r, g and b are used, as they would be unset.
  if (def.type == TYPE_RGBA) {
    float r, g, b;
    if (std::sscanf(written.c_str(), "(%g, %g, %g)", &r, &g, &b) != 3) return false;
    return value.p.x == r && value.p.y == g && value.p.z == b;
  }
  // For text, "-" demands a null pointer and a quoted value demands a string. The quotes are added
  // to the stored string before comparing, so system_keloLog_file matches only a row that includes
  // them. The null test comes first because the string built after it needs a valid pointer.
  if (isTextType(def.type))
    return written == "-" ? value.s == nullptr
                          : value.s && written == "\"" + std::string(value.s) + "\"";
  // Maps, materials, bitmaps and other references have no default that the tables could write.
  // Only the row is checked here: it has to say "-", and the value is not looked at.
  return written == "-";
}

// Both bounds go through matches() with the parameter's own type, so an int range is compared as
// integers and a world range as floats. A range that is missing on one side only, in the table or
// in the description, is a mismatch.
bool rangeMatches(const ParamDef& def, const std::string& written) {
  if (written == "-") return !def.has_range;
  // Searching for the separator with its spaces keeps minus signs and decimal points out of the
  // way. In "-3 .. 8" it is found at index 2, so the low bound is "-3" and the high bound starts
  // at 2 + 4 = 6, which gives "8".
  size_t dots = written.find(" .. ");
  // The order of these conditions matters: has_range is tested before the bounds are read, and a
  // missing separator ends the check before its position is used to cut the text.
  return def.has_range && dots != std::string::npos &&
         matches(def, def.range_low, written.substr(0, dots)) &&
         matches(def, def.range_high, written.substr(dots + 4));
}

// Fetches the descriptor on every use, so the tests hold no pointer to it between them.
ClassDesc2* renderDesc() { return GetKRenderDesc(); }

// Looks blocks up by position, which is what fixes their order; the parameter test looks them up
// by id and would not notice two blocks trading places.
TEST(SettingsSchema, DescribesTheBlocksInTheOrderTheyAreMade) {
  // Stops the test if the number is wrong. The count equals the number of rows in expectedBlocks,
  // so the loop below covers every block, and a new block needs both a row there and a higher
  // number here and in the check past the end.
  ASSERT_EQ(renderDesc()->NumParamBlockDescs(), 21);
  int order = 0;
  for (const ExpectedBlock& expected : expectedBlocks) {
    // The index advances with the table row. Position 2 therefore has to deliver block 19, and
    // position 5 block 3.
    ParamBlockDesc2* desc = renderDesc()->GetParamBlockDesc(order++);
    ASSERT_NE(desc, nullptr);
    // Adds the block id to each failure reported in this pass of the loop, since the checks below
    // would otherwise show only two differing values.
    SCOPED_TRACE("block " + std::to_string(expected.id));
    EXPECT_EQ(desc->ID, expected.id);
    EXPECT_STREQ(desc->int_name, expected.name);
    // local_name is a string id, not a text, so the comparison has to go through the schema;
    // int_name above is a plain string.
    EXPECT_EQ(schemaString(desc->local_name), expected.displayName);
    // The block must point back to the descriptor that lists it. This also relies on every call
    // returning the same descriptor object.
    EXPECT_EQ(desc->cd, renderDesc());
    // Compared as a whole, so an additional flag fails just like a missing one.
    EXPECT_EQ(desc->flags, P_AUTO_CONSTRUCT | P_AUTO_UI);
    EXPECT_EQ(desc->ref_no, expected.ref);
    EXPECT_EQ(desc->dlg_template, expected.dialog);
    EXPECT_EQ(schemaString(desc->title), expected.title);
  }
  // With 21 blocks the last valid index is 20. The first index after it has to give null and not a
  // block.
  EXPECT_EQ(renderDesc()->GetParamBlockDesc(21), nullptr);
  // Block 1 has no rows in expectedParams, and this states directly that it is meant to be empty.
  EXPECT_EQ(renderDesc()->GetParamBlockDescByID(1)->Count(), 0);
}

// Compares number, order and every described property of the parameters. Differences within a row
// are reported without stopping, so one run lists them all, but a missing block or a wrong count
// ends the test, and the blocks after it are then not checked.
TEST(SettingsSchema, EveryParameterIsAsTheTablesGiveIt) {
  // Brings together the named and the nameless rows of a block, which lie far apart in the table.
  // Appending keeps the table's order, so in block 13 the nameless parameter 138 follows the 20
  // named ones at position 20. The pointers stay valid because the table is a constant at
  // namespace scope.
  std::map<int, std::vector<const ExpectedParam*>> expectedByBlock;
  for (const ExpectedParam& expected : expectedParams)
    expectedByBlock[expected.block].push_back(&expected);

  for (const ExpectedBlock& block : expectedBlocks) {
    ParamBlockDesc2* desc = renderDesc()->GetParamBlockDescByID(static_cast<short>(block.id));
    ASSERT_NE(desc, nullptr);
    // For a block without rows the subscript creates an empty list. Block 1 is handled that way:
    // its expected size is 0, and the loop over its parameters does not run.
    const std::vector<const ExpectedParam*>& expected = expectedByBlock[block.id];
    // Has to be an assertion that stops, because the loop uses the live count to index the
    // expected rows and would run past their end if the description had more parameters than the
    // table.
    ASSERT_EQ(desc->Count(), static_cast<int>(expected.size())) << "block " << block.id;
    for (int i = 0; i < desc->Count(); i++) {
      const ParamDef& def = desc->paramDefAt(i);
      const ExpectedParam& row = *expected[static_cast<size_t>(i)];
      // Names the row's id and not the live one, so if a parameter has been inserted or dropped,
      // the first failure shows which row was expected at that place.
      SCOPED_TRACE("block " + std::to_string(block.id) + ", parameter " + std::to_string(row.id));
      // Also checks the order, since both sides are taken at the same position. The position is
      // printed because a shifted block fails here for every parameter after the shift.
      EXPECT_EQ(def.ID, row.id) << "position " << i;
      // Nameless parameters need an empty string here; a null pointer would not compare equal to
      // "".
      EXPECT_STREQ(def.int_name, row.name);
      EXPECT_STREQ(typeName(def.type), row.type);
      // matches() only answers yes or no, so the message adds the expected text from the row; the
      // live value does not appear in the output. The same goes for the range below.
      EXPECT_TRUE(matches(def, def.def, row.def)) << "default " << row.def;
      EXPECT_TRUE(rangeMatches(def, row.range)) << "range " << row.range;
      // Compares whole sentences, so a single check covers the kind of control, its ids, the step
      // and the list items, and a failure shows both wordings.
      EXPECT_EQ(controlText(def), row.control);
      EXPECT_EQ(notesText(def), row.notes);
    }
  }
}

// Goes through every parameter of the live description and not through the tables, so a tooltip or
// a special display name that nobody listed is found as well. The tables hold the exceptions; the
// rules in the loop cover the rest.
TEST(SettingsSchema, ShowsTooltipsAndDisplayNames) {
  std::map<std::string, std::string> tooltips(std::begin(expectedTooltips),
                                              std::end(expectedTooltips));
  // Added apart from the table. The text must match to the character, including the space that
  // stands before the line break after "computername".
  tooltips["system_frameStamp_on"] =
      "keloversion\nfilename\nframe\nrendertime\ncomputername "
      "\ndate\ntime\nram\nvmem\nmhz\ncpu\nos\ncamera";
  std::map<std::string, std::string> displayNames(std::begin(expectedDisplayNames),
                                                  std::end(expectedDisplayNames));

  for (int b = 0; b < renderDesc()->NumParamBlockDescs(); b++) {
    ParamBlockDesc2* desc = renderDesc()->GetParamBlockDesc(b);
    for (int i = 0; i < desc->Count(); i++) {
      const ParamDef& def = desc->paramDefAt(i);
      // The maps are searched by internal name. For nameless parameters the key is empty, which
      // neither map contains, so they are expected to have no tooltip and the shared display name.
      const std::string name = def.int_name;
      SCOPED_TRACE("block " + std::to_string(desc->ID) + ", parameter " + std::to_string(def.ID));
      // Asks count() first because the subscript of a map would insert an empty text for an
      // unknown name. Without an entry the id itself must be 0, which is stricter than asking
      // whether the lookup yields a text.
      if (tooltips.count(name))
        EXPECT_EQ(schemaString(def.tooltip), tooltips[name]);
      else
        EXPECT_EQ(def.tooltip, 0);
      // Three cases, tested in this order: a nameless parameter shows "notUsed", a name with an
      // entry shows the entry, and any other shows itself. So qmc_timeDependent is expected as
      // "qmc_lockToPixels", while gi_on stays "gi_on".
      std::string shown = name.empty()               ? "notUsed"
                          : displayNames.count(name) ? displayNames[name]
                                                     : name;
      // The one exception among the nameless parameters. It shows the name that parameter 85 bears
      // in block 21, where it is a named one. The test for an empty name limits the exception to
      // the legacy entry.
      if (desc->ID == imageSamplerBlockId && def.ID == 85 && name.empty())
        shown = "imageSampler_mtlID";
      // Resolved through the schema, so an id that leads to no text arrives as "(null)" and fails
      // against each of the expected names.
      EXPECT_EQ(schemaString(def.local_name), shown);
    }
  }
}

// The filter parameters appear in two blocks, named in one and nameless in the other, and all of
// them must go through the same accessor object. The parameter test only shows that each has some
// accessor, since its note does not say which.
TEST(SettingsSchema, TheTransientFilterParametersShareOneAccessor) {
  PBAccessor* accessor = renderDesc()
                             ->GetParamBlockDescByID(imageSamplerBlockId)
                             ->GetParamDef(settings::filter_size)
                             ->accessor;
  // Needed before the comparisons below: if no parameter had an accessor, all the pointers would
  // be null and equal, and the loop would pass.
  ASSERT_NE(accessor, nullptr);
  // Two blocks with four ids each give eight comparisons. One is the parameter the reference
  // pointer was taken from, as filter_size has id 7 in the table; the other seven carry the test.
  for (BlockID block : {imageSamplerBlockId, dofFilterBlockId})
    for (ParamID id : {7, 8, 9, 10})
      EXPECT_EQ(renderDesc()->GetParamBlockDescByID(block)->GetParamDef(id)->accessor, accessor);
}

// Callers may pass any number, and one without a text has to yield null, neither an empty string
// nor a read outside the stored texts. The helper text() relies on this to turn it into a visible
// placeholder.
TEST(SettingsSchema, StringIdsOutsideTheDescriptionsHaveNoText) {
  // Zero matters most, because it is the id that parameters without a tooltip carry.
  EXPECT_EQ(settingsSchema().getString(0), nullptr);
  EXPECT_EQ(settingsSchema().getString(-1), nullptr);
  // A small positive id can be without text as well, so being above zero is not enough; the
  // negative and the very large id cover the two far sides.
  EXPECT_EQ(settingsSchema().getString(73), nullptr);
  EXPECT_EQ(settingsSchema().getString(1000000), nullptr);
}

}  // namespace
