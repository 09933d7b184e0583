/*
 * Builds dialog templates at compile time from tables of controls and lists them, with the
 * parameter names, as module resources. Each control table feeds one template, and mapResources
 * gathers the templates and then the strings into a single vector on its first call. The vector's
 * entries point into the constant data here instead of owning copies, which works because that
 * data lives as long as the module. A new dialog therefore needs a control table, a template and
 * an entry in the list.
 */
#include "materials/mapresources.h"

#include "materials/kelomtldialogs.h"

#include <string_view>

namespace mapresources {
namespace {

using namespace kelomtldialogs;

// The first argument of the helpers is the row, counted from 0. Controls that belong together,
// such as a label with its edit field and spinner, share a row, and the last row used here sets
// the height passed to the template below.
constexpr DialogControl bmpFilterControls[] = {
    label(0, "Bitmap:"), mapButton(0, 1485),
    label(1, "U offset:"), edit(1, 1486), spinner(1, 1487),
    label(2, "V offset:"), edit(2, 1488), spinner(2, 1489),
    checkBox(3, "Flip U", 1490), checkBox(4, "Flip V", 1491),
    label(5, "Channel:"), edit(5, 484), spinner(5, 490),
};

// Each of the two width units has its radio button, edit field and spinner on one row, so both
// values keep a field of their own whichever unit is chosen.
constexpr DialogControl edgesControls[] = {
    label(0, "Color"), swatch(0, 1134),
    checkBox(1, "Hidden edges", 208),
    radio(2, "World units", 1409, 4), edit(2, 886), spinner(2, 895),
    radio(3, "Pixels", 1410, 4), edit(3, 888), spinner(3, 897),
};

// The file name field and its button are written out in full because they need their own positions
// and widths: the field runs from 4 to 184 and the button from 188 to 236. 0x80 is the atom that
// Win32 dialog templates use for the Button class, so that entry has no class name. The five radio
// buttons are the mapping choices, and only the last has a value field beside it.
constexpr DialogControl hdriControls[] = {
    label(0, "HDR map:"),
    {0, "CustEdit", "", 1334, child | WS_TABSTOP, 4, rowY(1), 180, 10},
    {0x80, nullptr, "Browse", 692, child | WS_TABSTOP | BS_PUSHBUTTON, 188, rowY(1), 48, 10},
    label(2, "Multiplier:"), edit(2, 465), spinner(2, 470),
    label(3, "Horiz. rotation:"), edit(3, 480), spinner(3, 486),
    checkBox(3, "Flip horizontally", 1335, 150),
    label(4, "Vert. rotation:"), edit(4, 482), spinner(4, 488),
    checkBox(4, "Flip vertically", 1336, 150),
    label(5, "Gamma:"), edit(5, 483), spinner(5, 489),
    radio(6, "Angular map", 696, 4), radio(7, "Cubic environment", 698, 4),
    radio(8, "Spherical environment", 700, 4), radio(9, "Mirrored ball", 703, 4),
    radio(10, "Explicit map channel", 705, 4), edit(10, 467), spinner(10, 472),
};

// Rows 2 to 9 hold the reflection settings and rows 10 to 19 the refraction and fog settings.
// Labels that carry an id can be found by dialog code through that id, unlike the plain label on
// row 1. The check boxes without text stand on the same row as the map button they accompany.
constexpr DialogControl reflectRefractControls[] = {
    radio(0, "Reflect", 206, 4), radio(0, "Refract", 210, 70),
    label(1, "Environment map:"), mapButton(1, 581), checkBox(1, "", 584, 140),
    label(2, "Reflection params", 1051),
    label(3, "Filter color:", 1050), swatch(3, 294), mapButton(3, 572), checkBox(3, "", 576, 140),
    checkBox(4, "Reflect on back side", 270), checkBox(4, "Glossy", 403, 100),
    label(5, "Glossiness:", 1060), edit(5, 407), spinner(5, 410),
    label(6, "Subdivs:", 1046), edit(6, 330), spinner(6, 362),
    label(7, "Max depth", 1048), edit(7, 414), spinner(7, 416),
    label(8, "Cutoff thresh", 1047), edit(8, 449), spinner(8, 452),
    label(9, "Exit color", 1049), swatch(9, 316),
    label(10, "Refraction params", 1061),
    label(11, "Filter color:", 1052), swatch(11, 308), mapButton(11, 574), checkBox(11, "", 578, 140),
    checkBox(12, "Glossy", 405),
    label(13, "Glossiness:", 1053), edit(13, 429), spinner(13, 431),
    label(14, "Subdivs:", 1054), edit(14, 340), spinner(14, 374),
    label(15, "Max depth", 1057), edit(15, 435), spinner(15, 439),
    label(16, "Cutoff thresh", 1058), edit(16, 455), spinner(16, 459),
    label(17, "Exit color", 1059), swatch(17, 320),
    label(18, "Fog color", 1055), swatch(18, 286),
    label(19, "Fog multiplier", 1056), edit(19, 424), spinner(19, 427),
};

// The controls follow the order of KeloMtlWrapper's parameter ids, from baseMtl on row 0 to
// matte_giSurfaceID on row 15. Several parameters can share a row: row 1 holds both generateGI and
// generateGIMult.
constexpr DialogControl wrapperControls[] = {
    label(0, "Base material:"), mapButton(0, 910),
    checkBox(1, "Generate GI", 911), edit(1, 913), spinner(1, 915),
    checkBox(2, "Receive GI", 912), edit(2, 914), spinner(2, 916),
    checkBox(3, "Generate caustics", 917),
    checkBox(4, "Receive caustics", 932),
    label(5, "Caustics multiplier"), edit(5, 933), spinner(5, 934),
    checkBox(6, "Matte surface", 919),
    label(7, "Alpha contribution"), edit(7, 918), spinner(7, 920),
    checkBox(8, "Shadows", 921), checkBox(8, "Affect alpha", 922, 150),
    label(9, "Color", 935), swatch(9, 923),
    label(10, "Brightness", 936), edit(10, 924), spinner(10, 925),
    label(11, "Reflection amount", 937), edit(11, 926), spinner(11, 927),
    label(12, "Refraction amount", 938), edit(12, 928), spinner(12, 929),
    label(13, "GI amount", 939), edit(13, 930), spinner(13, 931),
    checkBox(14, "No GI on other mattes", 940),
    label(15, "GI surface ID"), edit(15, 941), spinner(15, 942),
};

// The edit field and spinner on row 1 have no label of their own; they sit directly under the
// colour swatch of row 0.
constexpr DialogControl lightMtlControls[] = {
    label(0, "Color:"), swatch(0, 1463), edit(1, 1464), spinner(1, 1465),
    mapButton(0, 1466), checkBox(0, "", 1467, 234),
    checkBox(2, "Emit light on back side", 1130),
    label(3, "Opacity:"), mapButton(3, 1471), checkBox(3, "", 1472, 234),
};

// The word count in the template argument is computed from the same text and control table that
// the call then receives, so both places must be changed together. The height is the position of
// the first unused row: rows 0 to 5 are filled here, hence rowY(6).
inline constexpr auto bmpFilterTemplate =
    makeDialogResource<dialogTemplateWords("", bmpFilterControls)>(style, width, rowY(6), "", bmpFilterControls);
inline constexpr auto edgesTemplate =
    makeDialogResource<dialogTemplateWords("", edgesControls)>(style, width, rowY(4), "", edgesControls);
inline constexpr auto lightMtlTemplate =
    makeDialogResource<dialogTemplateWords("", lightMtlControls)>(style, 216, 44, "", lightMtlControls);
inline constexpr auto hdriTemplate =
    makeDialogResource<dialogTemplateWords("", hdriControls)>(style, width, rowY(11), "", hdriControls);
inline constexpr auto reflectRefractTemplate = makeDialogResource<dialogTemplateWords("", reflectRefractControls)>(
    style, width, rowY(20), "", reflectRefractControls);
inline constexpr auto wrapperTemplate =
    makeDialogResource<dialogTemplateWords("", wrapperControls)>(style, width, rowY(16), "", wrapperControls);

// The ids must match the constants in the header, since parameter blocks name their texts by id.
// wrapperText adds the parameter id to 3220, so generateGIMult, which is parameter 2, gets string
// 3222; inserting a parameter in the middle of that enum would shift the names after it.
constexpr std::pair<int, std::string_view> strings[] = {
    {spinText, "Spin"},
    {edgesParamsText, "KeloEdgesTex params"},
    {pixelWidthText, "pixelWidth"},
    {widthTypeText, "widthType"},
    {colorText, "color"},
    {wrapperTitleText, "KeloMtlWrapper parameters"},
    {wrapperText(0), "baseMtl"},
    {wrapperText(1), "generateGI"},
    {wrapperText(2), "generateGIMult"},
    {wrapperText(3), "receiveGI"},
    {wrapperText(4), "receiveGIMult"},
    {wrapperText(5), "generateCaustics"},
    {wrapperText(6), "receiveCaustics"},
    {wrapperText(7), "causticsMult"},
    {wrapperText(8), "matteSurface"},
    {wrapperText(9), "alphaContribution"},
    {wrapperText(10), "matteShadows"},
    {wrapperText(11), "matte_shadowsAffectAlpha"},
    {wrapperText(12), "matte_shadowColor"},
    {wrapperText(13), "matte_shadowBrightness"},
    {wrapperText(14), "matte_reflectionMultiplier"},
    {wrapperText(15), "matte_refractionMultiplier"},
    {wrapperText(16), "matte_giMultiplier"},
    {wrapperText(17), "matte_noGIOnOtherMattes"},
    {wrapperText(18), "matte_giSurfaceID"},
    {lightMtlParamsText, "Params"},
    {lightMtlMultiplierText, "multiplier"},
    {lightMtlTexmapText, "texmap"},
    {lightMtlTexmapOnText, "texmap_on"},
    {lightMtlTwoSidedText, "lightMtl_twoSided"},
    {lightMtlOpacityTexmapText, "lightmtl_opacity_texmap"},
    {lightMtlOpacityTexmapOnText, "lightmtl_opacity_texmap_on"},
};

}  // namespace

const std::vector<kwin32::ModuleResource> &mapResources() {
  // The static local is filled once, on the first call, and later calls return the same vector, so
  // references and the pointers inside it stay valid.
  static const std::vector<kwin32::ModuleResource> resources = [] {
    std::vector<kwin32::ModuleResource> list = {
        {kwin32::resourceTypeDialog, bmpFilterDialog, bmpFilterTemplate.words, sizeof bmpFilterTemplate.words},
        {kwin32::resourceTypeDialog, edgesDialog, edgesTemplate.words, sizeof edgesTemplate.words},
        {kwin32::resourceTypeDialog, hdriDialog, hdriTemplate.words, sizeof hdriTemplate.words},
        {kwin32::resourceTypeDialog, reflectRefractDialog, reflectRefractTemplate.words,
         sizeof reflectRefractTemplate.words},
        {kwin32::resourceTypeDialog, wrapperDialog, wrapperTemplate.words, sizeof wrapperTemplate.words},
        {kwin32::resourceTypeDialog, lightMtlDialog, lightMtlTemplate.words, sizeof lightMtlTemplate.words},
    };
    // The size is the text's length in bytes without a terminating zero, so a reader must go by
    // the size. The ids here end at 3306 and fit in a WORD.
    for (const auto &[id, text] : strings)
      list.push_back({kwin32::resourceTypeString, static_cast<WORD>(id), text.data(), static_cast<DWORD>(text.size())});
    return list;
  }();
  return resources;
}

}  // namespace mapresources
