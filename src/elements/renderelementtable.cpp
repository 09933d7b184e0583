/*
 * Supplies the data that turns a few element classes into 43 host classes. Each row pairs a
 * class's identity and block layout with a function that makes its element; KeloElementDesc keeps
 * a reference to its row and calls that function when the host asks for an object. Elements take
 * the same row by reference, so the table must stay in place for as long as a descriptor or
 * element lives.
 */
#include "elements/renderelementtable.h"

#include "elements/kelocolorelement.h"
#include "elements/kelofragmentelements.h"
#include "elements/keloidelements.h"
#include "elements/kelomtlselect.h"
#include "elements/kelounclampedcolor.h"
#include "elements/kelovelocity.h"
#include "elements/kelozdepth.h"

namespace {

// Gives each element class a function of the one signature that RenderElementRow::create holds.
// The result is an IRenderElement*, the pointer that KeloElementDesc::Create returns as void*; a
// bad_alloc thrown here becomes null there.
template <class Element>
IRenderElement* make(ClassDesc2* classDesc, const RenderElementRow& row) {
  return new Element(classDesc, row);
}

// For rows that need no class of their own, because their data alone sets them apart.
constexpr auto plain = make<KeloColorElement<KeloRenderElement>>;
// For rows whose block is bake: isBakeElement derives the super class id from the block, so base
// and block must agree.
constexpr auto bakePlain = make<KeloColorElement<KeloBakeElement>>;
using enum ElementBlock;
using enum IllumTerm;

}  // namespace

// The rows must follow KELO_ELEMENT_CLASSES, since an ElementClass value indexes them: the array
// bound rejects surplus rows, but two swapped rows still compile. A bake row shares its render
// twin's channel, as KeloLighting and KeloLightingMap share 107, though only some name the twin
// for their block. KeloMtlID and KeloObjectID use one class and differ by channel, 115 and 116.
// blockParams reads the colour mapping default only for colour, unclamped, mtlSelect and bake
// blocks.
const RenderElementRow renderElementRows[elementClassCount] = {
    {"KeloNormals", 0x3f1322d1, 0x212008f, 123, vfbOnly, 0, none, make<KeloNormals>},
    {"KeloAlpha", 0x58a32517, 0x70d06c58, 125, bare, 0, none, make<KeloAlpha>},
    {"KeloDiffuseFilter", 0x36315e91, 0x50e55dbd, 101, colour, 0, diffuseFilter, plain},
    {"KeloDiffuseFilterMap", 0x49da4cb6, 0x6bc57b23, 101, bake, 1, diffuseFilter, bakePlain, "KeloDiffuseFilter"},
    {"KeloLighting", 0x64c808e0, 0x605d7246, 107, colour, 1, diffuse, plain},
    {"KeloLightingMap", 0xb7b5708, 0x5b874ac5, 107, bake, 1, diffuse, bakePlain, "KeloLighting"},
    {"KeloAtmosphere", 0x11e87638, 0x29e3355, 100, colour, 1, none, plain},
    {"KeloBackground", 0x2d304e42, 0x19d838a4, 124, colour, 1, none, plain},
    {"KeloReflection", 0x55573ae5, 0x4b350b0a, 102, colour, 1, reflection, plain},
    {"KeloRefraction", 0x5a90571, 0x53c608af, 103, colour, 1, none, plain},
    {"KeloSelfIllumination", 0x17786a94, 0x21d87e76, 104, colour, 1, selfIllumination, plain},
    {"KeloShadows", 0x7e697a63, 0x36e83aaf, 105, colour, 1, none, plain},
    {"KeloShadowMap", 0x74364220, 0x41046ac, 105, bake, 1, none, bakePlain},
    {"KeloSpecular", 0x28820859, 0x490f6dad, 106, colour, 1, specular, plain},
    {"KeloZDepth", 0x19641992, 0x3fe7073a, 117, zDepth, 1, none, make<KeloZDepth>},
    {"KeloRawLighting", 0x73a90d68, 0x62245636, 111, colour, 1, none, plain},
    {"KeloRawLightingMap", 0x72235166, 0x2f165f0f, 111, bake, 1, none, bakePlain},
    {"KeloGlobalIllumination", 0x7497eec, 0x51ea5d6b, 108, colour, 1, none, plain},
    {"KeloGlobalIlluminationMap", 0x1b86b1d, 0x630670af, 108, bake, 1, none, bakePlain, "KeloGlobalIllumination"},
    {"KeloRawGlobalIllumination", 0x483d1647, 0x18b2086, 110, colour, 1, none, plain},
    {"KeloRawGlobalIlluminationMap", 0x42104e06, 0x5fa31741, 110, bake, 1, none, bakePlain},
    {"KeloUnclampedColor", 0x3d13611e, 0xcfa0263, 122, unclamped, 0, none, make<KeloUnclampedColor<KeloRenderElement>>},
    {"KeloCompleteMap", 0x239a353f, 0x34c32c92, 122, bake, 0, none, make<KeloUnclampedColor<KeloBakeElement>>},
    {"KeloRawShadow", 0x2be23135, 0x790b1389, 112, colour, 1, none, plain},
    {"KeloRawShadowMap", 0x143a07dc, 0x6bf2246b, 112, bake, 1, none, bakePlain},
    {"KeloMatteShadow", 0x4a025922, 0x5ec7c41, 128, colour, 0, none, plain},
    {"KeloMatteShadowMap", 0x7d677923, 0x3a051b90, 128, bake, 0, none, bakePlain},
    {"KeloCaustics", 0x3d462e09, 0x7f3e1bd1, 109, colour, 1, none, plain},
    {"KeloCausticsMap", 0x3873685, 0xace65d6, 109, bake, 1, none, bakePlain},
    {"KeloRenderID", 0x19f604e2, 0x95204f, 114, vfbOnly, 0, none, make<KeloRenderID>},
    {"KeloMtlID", 0x2fbc1433, 0x275c59e3, 115, vfbOnly, 0, none, make<KeloChannelIdElement>},
    {"KeloObjectID", 0x24156286, 0x78f3335d, 116, vfbOnly, 0, none, make<KeloChannelIdElement>},
    {"KeloVelocity", 0x7e99293c, 0xa9013c7, 113, velocity, 1, none, make<KeloVelocity>},
    {"KeloReflectionFilter", 0x642a347b, 0x21ab1de6, 118, colour, 0, none, plain},
    {"KeloRawReflection", 0x285a3515, 0x297156a5, 119, colour, 1, none, plain},
    {"KeloRefractionFilter", 0x244426f5, 0x15b873db, 120, colour, 0, none, plain},
    {"KeloRawRefraction", 0x76fa13f0, 0x7b03a79, 121, colour, 1, none, plain},
    {"KeloWireColor", 0x175b6083, 0x54320c25, 127, vfbOnly, 0, none, plain},
    {"KeloMtlSelect", 0x2e056b03, 0x318604b3, 1000, mtlSelect, 0, none, make<KeloMtlSelect>},
    {"KeloRawTotalLighting", 0x59f801c6, 0x1f911d3d, 130, colour, 1, none, plain},
    {"KeloRawTotalLightingMap", 0x10054126, 0x71c716c7, 130, bake, 1, none, bakePlain},
    {"KeloTotalLighting", 0x3a84693e, 0x4d9266bf, 129, colour, 1, diffuse, plain},
    {"KeloTotalLightingMap", 0x9522e3d, 0x50ec71fc, 129, bake, 1, diffuse, bakePlain, "KeloTotalLighting"},
};
