// tintmask as the host meets it: loaded from the plug-in folder beside quilmar, its element made
// by its class descriptor, and the kelo program rendering scenes that list it under
// "renderElements".
#include "tintmaskelement.h"

#include "host/classdesc.h"
#include "host/hostapp.h"
#include "host/kelo/pluginclasses.h"
#include "host/paramblockdesc.h"
#include "host/rollupwindow.h"
#include "kelotestsupport.h"
#include "renderedimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// An element is released through its own DeleteThis and not by delete here, since it was created
// by the plug-in's descriptor. unique_ptr does not call the deleter for a null pointer.
struct ElementDeleter {
  void operator()(KeloRenderElement* element) const { element->DeleteThis(); }
};
using ElementPtr = std::unique_ptr<KeloRenderElement, ElementDeleter>;

class TintMask : public ::testing::Test {
protected:
  // The host is started once for all tests of the suite and shut down after the last one. Each
  // test keeps its elements in local variables, so they are gone before the shutdown. The result
  // must be at least 1 for the suite to go on.
  static void SetUpTestSuite() { ASSERT_GE(startHost(kelotest::testPluginFolder().c_str()), 1); }
  static void TearDownTestSuite() { shutDownHost(); }

  // The lookup uses the class name "TintMaskElement"; the descriptor's internal name is the
  // shorter "TintMask". The result can be null, so callers check it.
  static ClassDesc2* desc() { return findClassByName(RENDER_ELEMENT_CLASS_ID, "TintMaskElement"); }

  static ElementPtr make() {
    ClassDesc2* d = desc();
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded here
    // and the null return lets the caller stop.
    EXPECT_NE(d, nullptr);
    if (!d) return nullptr;
    // The created object is taken as an IRenderElement first and then cast down to
    // KeloRenderElement, so that the compiler can adjust the address between base and derived
    // class.
    return ElementPtr(static_cast<KeloRenderElement*>(static_cast<IRenderElement*>(d->Create(FALSE))));
  }

  // The colour the element gives a sample of that id.
  static KUtils::Color matte(KeloRenderElement& element, int id) {
    // The grey start value is none of the expected results, so a sample without a match must be
    // set to black explicitly and not merely left alone.
    KUtils::Color c(0.5f, 0.5f, 0.5f);
    element.addValue(&c, &id);
    return c;
  }
};

// Exact comparison is fine because the colours expected here consist of 0 and 1, which floats hold
// exactly.
void expectColour(const KUtils::Color& c, float r, float g, float b) {
  EXPECT_EQ(c.r, r);
  EXPECT_EQ(c.g, g);
  EXPECT_EQ(c.b, b);
}

TEST_F(TintMask, TheClassAndItsBlockWithDefaultsControlsAndNames) {
  ClassDesc2* d = desc();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->IsPublic(), 1);
  EXPECT_STREQ(d->InternalName(), "TintMask");
  EXPECT_STREQ(d->Category(), "");
  EXPECT_EQ(d->ClassID(), Class_ID(0x963a9436, 0x30d57a4a));

  ElementPtr element = make();
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->ClassID(), d->ClassID());
  EXPECT_STREQ(element->ElementName(), "TintMaskElement");
  EXPECT_EQ(element->SubAnimName(0), "KeloMtlID parameters");
  IParamBlock2* block = element->GetParamBlock(0);
  ASSERT_NE(block, nullptr);
  const ParamBlockDesc2* blockDesc = block->GetDesc();
  EXPECT_STREQ(blockDesc->int_name, "Matte render element parameters");

  // A null localName means that the label is not checked. An empty controls list means the
  // parameter has no control in the dialog.
  struct Param {
    const char* name;
    int value;
    std::vector<int> controls;
    const char* localName;
  };
  const Param params[] = {
      {"enabled", 1, {}, nullptr},          {"filterOn", 1, {}, nullptr},
      {"keloVFB", 1, {100}, nullptr},       {"R_gbufIDOn", 0, {101}, "GBuf ON"},
      {"R_gbufID", 1, {102, 103}, "GBuf ID"}, {"G_gbufIDOn", 1, {104}, "GBuf ON"},
      {"G_gbufID", 2, {105, 106}, "GBuf ID"}, {"B_gbufIDOn", 0, {107}, "GBuf ON"},
      {"B_gbufID", 3, {108, 109}, "GBuf ID"}, {"MatID", 0, {110}, "isMATID"},
  };
  for (const Param& p : params) {
    SCOPED_TRACE(p.name);
    // NameToIndex gives the position in the descriptor, while GetInt wants the parameter's ID. The
    // two need not be equal, so the ID is taken from the definition.
    const int index = blockDesc->NameToIndex(p.name);
    ASSERT_GE(index, 0);
    const ParamDef& def = blockDesc->paramDefAt(index);
    EXPECT_EQ(block->GetInt(def.ID), p.value);
    // Must stop the test on a mismatch, because the loop below reads ctrl_IDs up to the expected
    // number.
    ASSERT_EQ(def.ctrl_count, static_cast<int>(p.controls.size()));
    for (size_t k = 0; k < p.controls.size(); k++) EXPECT_EQ(def.ctrl_IDs[k], p.controls[k]);
    if (p.localName) {
      char text[64] = "";
      // The label is a string resource, so it is loaded from the module of the descriptor, not of
      // the test. LoadStringA returns the number of characters copied, and 0 if there is no such
      // string.
      EXPECT_GT(LoadStringA(d->HInstance(), static_cast<UINT>(def.local_name), text, sizeof text), 0);
      EXPECT_STREQ(text, p.localName);
    }
  }
  const ParamDef* id = blockDesc->GetParamDef(tintmask_G_gbufID);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->range_low.i, 0);
  EXPECT_EQ(id->range_high.i, 65535);
}

TEST_F(TintMask, MattesOfTheSwitchedOnIdsLaterOnesWinning) {
  struct Case {
    int redOn, redId, greenOn, greenId, blueOn, blueId;
    int id;
    float r, g, b;
  };
  // In the second row the sample's id 1 equals the red id, but red is switched off, so the result
  // is black. The last row shows that 0 is an id like the others and can be matched, while -1
  // matches none of the ids set.
  const Case cases[] = {
      // The defaults: only green, for id 2.
      {0, 1, 1, 2, 0, 3, 2, 0, 1, 0},
      {0, 1, 1, 2, 0, 3, 1, 0, 0, 0},
      {0, 1, 1, 2, 0, 3, 3, 0, 0, 0},
      {1, 1, 1, 2, 1, 3, 1, 1, 0, 0},
      {1, 1, 1, 2, 1, 3, 3, 0, 0, 1},
      {1, 1, 1, 2, 1, 3, 4, 0, 0, 0},
      {1, 1, 1, 2, 1, 3, -1, 0, 0, 0},
      // Equal ids: blue over green over red.
      {1, 7, 0, 7, 1, 7, 7, 0, 0, 1},
      {1, 7, 1, 7, 0, 7, 7, 0, 1, 0},
      {1, 0, 0, 2, 0, 3, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.redOn << c.greenOn << c.blueOn << " ids " << c.redId << " " << c.greenId
                                      << " " << c.blueId << " sample " << c.id);
    // A new element for each case, so no switch or id carries over from the row before.
    ElementPtr element = make();
    IParamBlock2* block = element->GetParamBlock(0);
    block->SetValue(tintmask_R_gbufIDOn, 0, c.redOn);
    block->SetValue(tintmask_R_gbufID, 0, c.redId);
    block->SetValue(tintmask_G_gbufIDOn, 0, c.greenOn);
    block->SetValue(tintmask_G_gbufID, 0, c.greenId);
    block->SetValue(tintmask_B_gbufIDOn, 0, c.blueOn);
    block->SetValue(tintmask_B_gbufID, 0, c.blueId);
    // Has to come after the SetValue calls, since the element works with the values it took at
    // this point.
    element->renderBegin(nullptr);
    expectColour(matte(*element, c.id), c.r, c.g, c.b);
  }
}

// The block is read at the start of a render: a change during it waits for the next one.
TEST_F(TintMask, ParametersAreTakenOncePerRender) {
  ElementPtr element = make();
  IParamBlock2* block = element->GetParamBlock(0);
  element->renderBegin(nullptr);
  // The channel depends on MatID: 116 while it is off, 115 once a render has begun with it on.
  EXPECT_EQ(element->getChannelId(), 116);
  block->SetValue(tintmask_MatID, 0, 1);
  block->SetValue(tintmask_G_gbufID, 0, 9);
  EXPECT_EQ(element->getChannelId(), 116);
  expectColour(matte(*element, 2), 0, 1, 0);
  element->renderBegin(nullptr);
  EXPECT_EQ(element->getChannelId(), 115);
  // Id 2 has lost its green because the new render took 9 as the green id.
  expectColour(matte(*element, 2), 0, 0, 0);
  expectColour(matte(*element, 9), 0, 1, 0);
}

TEST_F(TintMask, SamplesAccumulateByTheMeanOfTheirWeight) {
  ElementPtr element = make();
  element->renderBegin(nullptr);
  EXPECT_EQ(element->getValueType(), KUtils::channelTypeColor);
  // The mean of the weight is (0.5 + 1 + 1.5) / 3 = 1, so a sample counts in full. Weighting each
  // component by itself would give red 0.5 where 1 is expected.
  const KUtils::Color weight(0.5f, 1.0f, 1.5f), green(0, 1, 0), red(1, 0, 0);
  KUtils::Color sum(0, 0, 0);
  element->addWeighted(&sum, &green, &weight, 0, 0);
  element->addWeighted(&sum, &red, &weight, 1, 0);
  expectColour(sum, 1, 1, 0);
  // With a last argument of 1 the fourth decides: 1 leaves the sum as it is, and 0, in the next
  // call, replaces it, so the red collected before disappears. With a last argument of 2 the sum
  // stays unchanged.
  element->addWeighted(&sum, &green, &weight, 1, 1);
  expectColour(sum, 1, 1, 0);
  element->addWeighted(&sum, &green, &weight, 0, 1);
  expectColour(sum, 0, 1, 0);
  element->addWeighted(&sum, &red, &weight, 0, 2);
  expectColour(sum, 0, 1, 0);
  // Neither multiply nor mapValue touches a matte, whatever the weight or the factors; mapValue
  // also gets by without a fragment or a colour mapper.
  element->multiply(&sum, &weight, 0);
  expectColour(sum, 0, 1, 0);
  element->mapValue(&sum, nullptr, nullptr, 0, 2.0, 2.0);
  expectColour(sum, 0, 1, 0);
  KUtils::Color buffer[2] = {red, red};
  // The second entry is checked to show that the count is in colours and that the clearing goes
  // past the first.
  element->clearBuffer(buffer, 2);
  expectColour(buffer[1], 0, 0, 0);
}

// An about rollout, closed, above the rollout generated from the block; both go with the dialog.
TEST_F(TintMask, ParameterDialogHasTheAboutRolloutFirst) {
  ElementPtr element = make();
  HeadlessRendParams dialog;
  IRenderElementParamDlg* rollout = element->CreateParamDialog(&dialog);
  ASSERT_NE(rollout, nullptr);
  EXPECT_EQ(rollout->ClassID(), element->ClassID());
  ASSERT_EQ(dialog.rollup().GetNumPanels(), 2);
  HWND about = dialog.GetIRollup()->GetPanelDlg(0);
  HWND params = dialog.GetIRollup()->GetPanelDlg(1);
  EXPECT_EQ(dialog.rollup().pageTitle(about), "About");
  EXPECT_FALSE(dialog.rollup().IsPanelOpen(0));
  EXPECT_EQ(dialog.rollup().pageTitle(params), "Matte render element parameters");
  // 100 to 110 are the control numbers that the parameter table of the first test ties to the
  // block.
  for (int id = 100; id <= 110; id++) EXPECT_NE(GetDlgItem(params, id), nullptr) << id;
  // The rollout must not be used after this call. It is removed while the dialog still exists, so
  // the panel count can show that both pages went with it.
  rollout->DeleteThis();
  EXPECT_EQ(dialog.rollup().GetNumPanels(), 0);
}

// The scenes look straight down through an orthographic camera 10 above the ground: the 64 x 32
// image spans x from -1 to 1 and y from -0.5 to 0.5 in pixels of 1/32. Four squares of side
// 13/32 with object ids 1 to 4 are centred on pixel boundaries 8, 24, 40 and 56, so each covers
// 12 whole pixel columns and half of the one on either side. The first square's material has the
// effects channel 5.
const char* const matteScene = R"({
  "image": {"width": 64, "height": 32, "bits": 32},
  "environment": {"background": [0.1, 0.2, 0.3], "ambient": [0, 0, 0]},
  "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 4},
  "materials": {
    "five": {"class": "KeloMtl", "gbufferId": 5},
    "plain": {"class": "KeloMtl"}
  },
  "nodes": [
    {"name": "one", "material": "five", "gbufferId": 1, "transform": {"position": [-0.75, 0, 0]},
     "object": {"type": "plane", "length": 0.40625, "width": 0.40625}},
    {"name": "two", "material": "plain", "gbufferId": 2, "transform": {"position": [-0.25, 0, 0]},
     "object": {"type": "plane", "length": 0.40625, "width": 0.40625}},
    {"name": "three", "material": "plain", "gbufferId": 3, "transform": {"position": [0.25, 0, 0]},
     "object": {"type": "plane", "length": 0.40625, "width": 0.40625}},
    {"name": "four", "material": "plain", "gbufferId": 4, "transform": {"position": [0.75, 0, 0]},
     "object": {"type": "plane", "length": 0.40625, "width": 0.40625}},
    {"name": "light", "light": {"type": "omni", "on": false}},
    {"name": "focus"},
    {"name": "camera", "camera": {"fov": 90, "ortho": true}, "target": "focus", "transform": {"position": [0, 0, 10]}}
  ],
  "renderElements": [
    {"class": "TintMaskElement"},
    {"class": "TintMaskElement", "params": {"elementName": "rgb", "R_gbufIDOn": true, "B_gbufIDOn": true}},
    {"class": "TintMaskElement", "params": {"elementName": "mat", "MatID": true, "R_gbufIDOn": true,
                                            "R_gbufID": 5}},
    {"class": "KeloObjectID"}
  ]
})";

TEST_F(TintMask, RenderedMattesOfObjectAndMaterialIds) {
  TempFolder folder{"kelo-tintmask"};
  kelotest::writeFile(folder / "scene.json", matteScene);
  // The scene and output names are relative to the folder passed as the last argument. Each
  // element gets a file of its own, with its name put between "out" and "exr".
  kelotest::ProgramRun run = kelotest::runProgram(
      {"render", "scene.json", "-o", "out.exr", "--plugins", kelotest::testPluginFolder()}, folder);
  ASSERT_EQ(run.status, 0) << run.err;

  struct Case {
    const char* tag;
    int x;
    float r, g, b;
  };
  // Columns 8, 24, 40 and 56 are the centres of squares one to four, and 32 lies in the gap
  // between the second and the third. For "mat" column 24 is black although green is on for id 2:
  // that is the object's id, and its material has no such number.
  const Case cases[] = {
      {"TintMaskElement", 8, 0, 0, 0}, {"TintMaskElement", 24, 0, 1, 0}, {"TintMaskElement", 40, 0, 0, 0},
      {"rgb", 8, 1, 0, 0},             {"rgb", 24, 0, 1, 0},             {"rgb", 40, 0, 0, 1},
      {"rgb", 56, 0, 0, 0},            {"rgb", 32, 0, 0, 0},             {"mat", 8, 1, 0, 0},
      {"mat", 24, 0, 0, 0},            {"mat", 56, 0, 0, 0},
      // The object ID element shares the channel with the mattes: id 2, green 0.5.
      {"KeloObjectID", 24, 0, 0.5f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " at " + std::to_string(c.x));
    const kelotest::RenderedImage image = kelotest::loadRenderedImage(folder / ("out." + std::string(c.tag) + ".exr"));
    // Guards the access to the column; loading is repeated for each case, so a missing image shows
    // up under its own trace.
    ASSERT_GT(image.width, c.x);
    const BMM_Color_fl& p = image.at(c.x, 16);
    EXPECT_NEAR(p.r, c.r, 1e-5f);
    EXPECT_NEAR(p.g, c.g, 1e-5f);
    EXPECT_NEAR(p.b, c.b, 1e-5f);
  }

  // Columns 1 and 14 are half inside the first square: their samples average to a partial red.
  const kelotest::RenderedImage image = kelotest::loadRenderedImage(folder / "out.rgb.exr");
  ASSERT_EQ(image.width, 64);
  // The first square reaches from 1.5 to 14.5 in pixels, so these columns are covered by one half.
  // The wide bounds leave room for where the samples fall, while green and blue must be exactly 0
  // because there is nothing but background beside the square.
  for (int x : {1, 14}) {
    SCOPED_TRACE(x);
    const BMM_Color_fl& p = image.at(x, 16);
    EXPECT_GT(p.r, 0.2f);
    EXPECT_LT(p.r, 0.8f);
    EXPECT_EQ(p.g, 0.0f);
    EXPECT_EQ(p.b, 0.0f);
  }
}

TEST_F(TintMask, TheProgramListsThePlugIn) {
  TempFolder folder{"kelo-tintmask-classes"};
  kelotest::ProgramRun run = kelotest::runProgram({"classes", "--plugins", kelotest::testPluginFolder()}, folder);
  ASSERT_EQ(run.status, 0) << run.err;
  // The line break belongs to the search text: it makes sure that the internal name ends there and
  // is not the beginning of "TintMaskElement", which is looked for separately.
  EXPECT_NE(run.out.find("tintmask.so: TintMask\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("TintMaskElement"), std::string::npos);
}

}  // namespace
