// The 12 bake element classes as the host's texture bake meets them in quilmar, loaded with the
// plug-ins of the kelo program: their descriptors and blocks, the host's bake-element operations,
// enabling, registration with the render bitmap, and the complete map's value; and the numbering
// of the rollout controls over all 43 element blocks.
#include "driver/sequencedata.h"
#include "elements/kelobakeelement.h"
#include "elementhost.h"
#include "foundation/krenderclassid.h"
#include "host/bitmap.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/hostapp.h"
#include "host/kelo/pluginclasses.h"
#include "host/paramblockdesc.h"
#include "host/pbbitmap.h"
#include "host/remapdir.h"
#include "host/renderer.h"
#include "kelotestsupport.h"
#include "renderer/settingsschema.h"
#include "sobrane/colormapper.h"
#include "sobrane/shadefragment.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using KColor = KUtils::Color;

// The element is released through DeleteThis, and since BakePtr holds it, a test that leaves early
// on a failed ASSERT still releases it.
struct ElementDeleter {
  void operator()(KeloBakeElement* element) const { element->DeleteThis(); }
};
using BakePtr = std::unique_ptr<KeloBakeElement, ElementDeleter>;

struct BitmapDeleter {
  void operator()(Bitmap* bitmap) const { bitmap->DeleteThis(); }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

// Makes a 4 x 4 float bitmap that the caller owns. Elements are handed only the raw pointer, so a
// BitmapPtr has to be declared before the element that uses it; locals are destroyed in reverse
// order, and the bitmap then outlives the element.
BitmapPtr newBitmap() {
  BitmapInfo info;
  info.SetWidth(4);
  info.SetHeight(4);
  info.SetType(BMM_FLOAT_RGBA_32);
  return BitmapPtr(TheManager->Create(&info));
}

class BakeElements : public ElementHost {
protected:
  // Creates the element through its class descriptor and takes ownership. If no bake class has
  // that name, makeElement records a failure and the result is null, so a misspelt name shows up
  // before the element is used.
  static BakePtr make(const char* className) {
    return BakePtr(makeElement<KeloBakeElement>(BAKE_ELEMENT_CLASS_ID, className));
  }
};

// One expected row per class: colorMapping is the value parameter 0 has in a fresh element, and
// blockName is compared with the internal name of its parameter block's descriptor.
struct BakeCase {
  const char* name;
  int channelId;
  int colorMapping;
  const char* blockName;
};

// Only KeloCompleteMap and KeloMatteShadowMap are expected to start with colour mapping off; the
// other ten start with it on.
const BakeCase bakeCases[] = {
    {"KeloDiffuseFilterMap", 101, 1, "KeloDiffuseFilter parameters"},
    {"KeloLightingMap", 107, 1, "KeloLighting parameters"},
    {"KeloRawLightingMap", 111, 1, ""},
    {"KeloShadowMap", 105, 1, ""},
    {"KeloRawShadowMap", 112, 1, ""},
    {"KeloGlobalIlluminationMap", 108, 1, "KeloGlobalIllumination parameters"},
    {"KeloRawGlobalIlluminationMap", 110, 1, ""},
    {"KeloCompleteMap", 122, 0, ""},
    {"KeloCausticsMap", 109, 1, ""},
    {"KeloMatteShadowMap", 128, 0, ""},
    {"KeloTotalLightingMap", 129, 1, "KeloTotalLighting parameters"},
    {"KeloRawTotalLightingMap", 130, 1, ""},
};

TEST_F(BakeElements, EachClassMakesAFreshBakeElementWithItsChannelAndBlock) {
  for (const BakeCase& c : bakeCases) {
    SCOPED_TRACE(c.name);
    BakePtr element = make(c.name);
    // A null element would crash the checks below, so this ends the whole test, and the rows after
    // the failing one are not tried.
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->SuperClassID(), BAKE_ELEMENT_CLASS_ID);
    EXPECT_EQ(element->getChannelId(), c.channelId);
    EXPECT_EQ(element->getValueType(), KUtils::channelTypeColor);
    EXPECT_EQ(element->getKind(), 0);
    EXPECT_STREQ(element->ElementName(), c.name);
    EXPECT_EQ(element->SubAnimName(0), "");
    EXPECT_STREQ(element->GetParamBlock(0)->GetDesc()->int_name, c.blockName);
    EXPECT_EQ(element->GetParamValue(0), c.colorMapping);
    int x = 0, y = 0;
    element->GetOutputSz(x, y);
    EXPECT_EQ(x, 256);
    EXPECT_EQ(y, 256);
    EXPECT_STREQ(element->GetFileName(), "");
    EXPECT_STREQ(element->GetFileType(), "");
    EXPECT_EQ(element->GetFileNameUnique(), FALSE);
    EXPECT_EQ(element->GetRenderBitmap(), nullptr);
    // Both interface ids have to yield the IRenderElement base of the element. The cast matters
    // because the address of a base can differ from that of the whole object.
    EXPECT_EQ(element->GetInterface(0xEFFEEFFF), static_cast<IRenderElement*>(element.get()));
    EXPECT_EQ(element->GetInterface(0xEFFEEFFE), static_cast<IRenderElement*>(element.get()));
    EXPECT_EQ(element->CreateParamDialog(nullptr), nullptr) << "no rollout of its own";
  }
}

TEST_F(BakeElements, OffersColourMappingAsItsOneParameter) {
  BakePtr element = make("KeloLightingMap");
  EXPECT_EQ(element->GetNParams(), 1);
  EXPECT_EQ(element->GetParamName(0), "Apply color mapping");
  EXPECT_EQ(element->GetParamName(1), "");
  EXPECT_EQ(element->FindParamByName("Apply color mapping"), 0);
  EXPECT_EQ(element->FindParamByName("apply color mapping"), -1) << "names compare byte-wise";
  EXPECT_EQ(element->FindParamByName(""), -1);
  EXPECT_EQ(element->GetParamType(0), 1);
  EXPECT_EQ(element->GetParamType(1), 0);

  // A new KeloLightingMap has colour mapping 1, so writing 0 is a visible change, and it must
  // reach the block's element_color_mapping as well.
  element->SetParamValue(0, 0);
  EXPECT_EQ(element->GetParamValue(0), 0);
  EXPECT_EQ(element->GetParamBlock(0)->GetInt(element_color_mapping), 0);
  // Index 1 is past the single parameter. The write of 1 must be dropped: parameter 0 stays 0, and
  // reading index 1 gives 0.
  element->SetParamValue(1, 1);
  EXPECT_EQ(element->GetParamValue(0), 0);
  EXPECT_EQ(element->GetParamValue(1), 0);

  // Each value differs from what a fresh element reports (256 x 256, no names, FALSE), and the
  // unequal width and height would expose swapped axes.
  element->SetOutputSz(512, 128);
  element->SetFileName("c:\\bakes\\wall.png");
  element->SetFileType("png");
  element->SetFileNameUnique(TRUE);
  int x = 0, y = 0;
  element->GetOutputSz(x, y);
  EXPECT_EQ(x, 512);
  EXPECT_EQ(y, 128);
  EXPECT_STREQ(element->GetFileName(), "c:\\bakes\\wall.png");
  EXPECT_STREQ(element->GetFileType(), "png");
  EXPECT_EQ(element->GetFileNameUnique(), TRUE);

  // Cloned only after the setters have run, so the file name and the colour mapping of 0 seen in
  // the copy must come from this element and not from the defaults.
  RemapDir remap;
  BakePtr copy(static_cast<KeloBakeElement*>(static_cast<IRenderElement*>(element->Clone(remap))));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->ClassID(), element->ClassID());
  EXPECT_EQ(copy->SuperClassID(), BAKE_ELEMENT_CLASS_ID);
  EXPECT_STREQ(copy->GetFileName(), "c:\\bakes\\wall.png");
  EXPECT_EQ(copy->GetParamValue(0), 0);
  // The copy has a block of its own, so a later change to one element's parameters does not reach
  // the other.
  EXPECT_NE(copy->GetParamBlock(0), element->GetParamBlock(0));
}

// Light is applied, shadows and atmosphere never, whatever the block's switches say.
TEST_F(BakeElements, AppliesLightButNeitherShadowsNorAtmosphere) {
  BakePtr element = make("KeloCompleteMap");
  IParamBlock2* block = element->GetParamBlock(0);
  // Both switches must be on to begin with; otherwise the FALSE answers below could simply come
  // from the block.
  ASSERT_EQ(block->GetInt(element_shadowOn), 1);
  ASSERT_EQ(block->GetInt(element_atmosphereOn), 1);
  // Each setter asks for the opposite of the answer expected below, so an element that obeyed any
  // of them would fail.
  element->SetShadowApplied(TRUE);
  element->SetAtmosphereApplied(TRUE);
  element->SetLightApplied(FALSE);
  EXPECT_EQ(element->IsShadowApplied(), FALSE);
  EXPECT_EQ(element->ShadowsApplied(), FALSE);
  EXPECT_EQ(element->IsAtmosphereApplied(), FALSE);
  EXPECT_EQ(element->AtmosphereApplied(), FALSE);
  EXPECT_EQ(element->IsLightApplied(), TRUE);
}

// The own frame buffer does not switch bake elements off: they follow enabled alone.
TEST_F(BakeElements, EnabledFollowsItsParameterAlone) {
  // The current renderer gets its own frame buffer switched on before the element is made. The
  // fixture's TearDown drops that renderer, after the element of this test is gone.
  useKRender(true);

  BakePtr element = make("KeloShadowMap");
  EXPECT_EQ(element->IsEnabled(), TRUE);
  EXPECT_EQ(element->isEnabled(), 1);
  element->SetEnabled(FALSE);
  EXPECT_EQ(element->GetParamBlock(0)->GetInt(element_enabled), 0);
  EXPECT_EQ(element->IsEnabled(), FALSE);
  EXPECT_EQ(element->isEnabled(), 0);
  // Setting element_keloVFB while enabled is 0, and then entering rendering, must not bring the
  // element back.
  element->GetParamBlock(0)->SetValue(element_keloVFB, 0, 1);
  element->enterRendering(nullptr);
  EXPECT_EQ(element->isEnabled(), 0);
}

// The element bitmap is the render bitmap as registration finds it; a bitmap handed over later
// counts only once the bitmap parameter is set again.
TEST_F(BakeElements, RegistersWithTheRenderBitmap) {
  // Both elements register with this one sequence: the first gets index 0 and the second 1,
  // leaving a count of 2. An element without a bitmap therefore still takes up a channel.
  KUtils::SequenceData sequence;
  BakePtr unbaked = make("KeloCompleteMap");
  EXPECT_EQ(unbaked->registerChannel(&sequence), 0);
  EXPECT_EQ(unbaked->getBitmap(), nullptr);
  auto* output = static_cast<RenderElementOutput*>(unbaked->findInterface(RenderElementOutput::id));
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->getBitmap(), nullptr) << "the region-done callback finds no bitmap to write";

  BitmapPtr first = newBitmap(), second = newBitmap();
  BakePtr baked = make("KeloLightingMap");
  baked->SetRenderBitmap(first.get());
  EXPECT_EQ(baked->registerChannel(&sequence), 1);
  EXPECT_EQ(baked->getBitmap(), first.get());
  EXPECT_EQ(sequence.renderChannels.channels.count, 2);
  baked->SetRenderBitmap(second.get());
  EXPECT_EQ(baked->getBitmap(), first.get());
  PBBitmap* none = nullptr;
  // Setting the parameter, even to null, makes the registered element pick up its current render
  // bitmap, which moves getBitmap from first to second.
  baked->SetPBBitmap(none);
  EXPECT_EQ(baked->getBitmap(), second.get());
  // After renderEnd the same two calls no longer refresh anything. If they did, getBitmap would
  // return null here.
  baked->renderEnd(nullptr);
  baked->SetRenderBitmap(nullptr);
  baked->SetPBBitmap(none);
  EXPECT_EQ(baked->getBitmap(), second.get()) << "an unregistered element keeps its bitmap";
}

class ScalingMapper : public KUtils::ColorMapper {
public:
  // Scales by the sum of both extra arguments. The test passes 1.0 and 2.0, so a mapped colour is
  // three times the unmapped one and cannot be mistaken for it.
  KColor mapColor(const KColor& c, double a, double b) override { return c * static_cast<float>(a + b); }
};

// The complete map is the fragment's colour with the background always added, times the
// multiplier; mapped only with colour mapping on.
TEST_F(BakeElements, TheCompleteMapAddsTheBackground) {
  BakePtr element = make("KeloCompleteMap");
  element->GetParamBlock(0)->SetValue(element_multiplier, 0, 2.0f);
  element->renderBegin(nullptr);
  element->frameBegin(nullptr);
  KUtils::ShadeFragment fragment;
  fragment.colour = KColor(0.25f, 0.5f, 1.0f);
  fragment.background = KColor(0.5f, 0.0f, 0.25f);
  ScalingMapper mapper;
  // Starts at 9 so that a result added to the old value, or not written at all, would show.
  KColor value(9, 9, 9);
  // Colour mapping is still off, so the mapper must leave no trace: red is (0.25 + 0.5) x 2 = 1.5,
  // green (0.5 + 0) x 2 = 1 and blue (1 + 0.25) x 2 = 2.5. These are exact in binary, which allows
  // EXPECT_EQ on floats.
  element->mapValue(&value, &fragment, &mapper, 0, 1.0, 2.0);
  EXPECT_EQ(value.r, 1.5f);
  EXPECT_EQ(value.g, 1.0f);
  EXPECT_EQ(value.b, 2.5f);
  element->mapValue(&value, nullptr, &mapper, 0, 1.0, 2.0);
  EXPECT_EQ(value.r, 0.0f) << "black without a fragment";

  element->SetParamValue(0, 1);
  // Begins the render again after the parameter change, before mapping again. The multiplier of 2
  // still holds without another frameBegin: red is 1.5 x 3 = 4.5 and blue 2.5 x 3 = 7.5.
  element->renderBegin(nullptr);
  element->mapValue(&value, &fragment, &mapper, 0, 1.0, 2.0);
  EXPECT_EQ(value.r, 4.5f);
  EXPECT_EQ(value.b, 7.5f);
}

// One counter numbers the controls of all 43 blocks from 100, in the order the blocks are built:
// a check box one id, a spinner two.
TEST_F(BakeElements, ControlIdsRunOverAllBlocksInConstructionOrder) {
  // The sequence matters, not just the set of names: a block added, removed or moved shifts the
  // ids of the blocks behind it, and this list must change with it.
  const char* const order[] = {
      "KeloNormals", "KeloAlpha", "KeloDiffuseFilter", "KeloDiffuseFilterMap", "KeloLighting", "KeloLightingMap",
      "KeloAtmosphere", "KeloBackground", "KeloReflection", "KeloRefraction", "KeloSelfIllumination", "KeloShadows",
      "KeloShadowMap", "KeloSpecular", "KeloZDepth", "KeloRawLighting", "KeloRawLightingMap",
      "KeloGlobalIllumination", "KeloGlobalIlluminationMap", "KeloRawGlobalIllumination",
      "KeloRawGlobalIlluminationMap", "KeloUnclampedColor", "KeloCompleteMap", "KeloRawShadow", "KeloRawShadowMap",
      "KeloMatteShadow", "KeloMatteShadowMap", "KeloCaustics", "KeloCausticsMap", "KeloRenderID", "KeloMtlID",
      "KeloObjectID", "KeloVelocity", "KeloReflectionFilter", "KeloRawReflection", "KeloRefractionFilter",
      "KeloRawRefraction", "KeloWireColor", "KeloMtlSelect", "KeloRawTotalLighting", "KeloRawTotalLightingMap",
      "KeloTotalLighting", "KeloTotalLightingMap"};
  std::vector<int> ids;
  std::vector<int> diffuseFilterIds;
  for (const char* name : order) {
    SCOPED_TRACE(name);
    ClassDesc2* desc = findClassByName(RENDER_ELEMENT_CLASS_ID, name);
    // The list mixes both kinds of element, so a name not found among the render elements is
    // looked up among the bake elements.
    if (!desc) desc = findClassByName(BAKE_ELEMENT_CLASS_ID, name);
    ASSERT_NE(desc, nullptr);
    const ParamBlockDesc2* block = desc->GetParamBlockDescByID(0);
    ASSERT_NE(block, nullptr);
    // Catches an id used twice within one block and names the parameter at fault, which the
    // overall comparison below could not do.
    std::set<int> own;
    for (int i = 0; i < block->Count(); i++) {
      const ParamDef& def = block->paramDefAt(i);
      for (int k = 0; k < def.ctrl_count; k++) {
        EXPECT_TRUE(own.insert(def.ctrl_IDs[k]).second) << def.int_name;
        ids.push_back(def.ctrl_IDs[k]);
        if (std::string(name) == "KeloDiffuseFilter") diffuseFilterIds.push_back(def.ctrl_IDs[k]);
      }
    }
  }
  // Checked first because the total fixes the range: 161 ids from 100 end at 260.
  ASSERT_EQ(ids.size(), 161u);
  for (size_t i = 0; i < ids.size(); i++) EXPECT_EQ(ids[i], 100 + static_cast<int>(i));
  // Pins one block to literal numbers. KeloNormals and KeloAlpha come before it and together use
  // only id 100, so its four ids start at 101.
  EXPECT_EQ(diffuseFilterIds, (std::vector<int>{101, 102, 103, 104}));
}

}  // namespace
