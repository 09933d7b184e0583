// The 31 render element classes as the host meets them in quilmar, loaded with the plug-ins of the
// kelo program: their descriptors in the class table, their blocks and defaults, and the channel
// behaviour in which each class departs from the base.
#include "driver/sequencedata.h"
#include "elements/keloidelements.h"
#include "elements/kelorenderelement.h"
#include "elements/kelovelocity.h"
#include "elementhost.h"
#include "foundation/krenderclassid.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/hostapp.h"
#include "host/kelo/pluginclasses.h"
#include "host/mtl.h"
#include "host/paramblockdesc.h"
#include "host/renderer.h"
#include "host/rollupwindow.h"
#include "kelotestsupport.h"
#include "renderer/settingsschema.h"
#include "sobrane/shadefragment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using KColor = KUtils::Color;
using KUtils::Vector;

// Makes render elements by class name and checks what each class gives them: channel id, value
// type and kind, parameter block, defaults and rollout. Later tests work through the arithmetic of
// the depth, velocity, id, normals and alpha classes, and the naming of the material select
// element. Tables of cases drive many of the tests. Values pass through the element calls by
// address, so the variable behind each pointer must have the type of that element's channel: a
// float, an int, a colour or a vector.
struct ElementDeleter {
  void operator()(KeloRenderElement* element) const { element->DeleteThis(); }
};
using ElementPtr = std::unique_ptr<KeloRenderElement, ElementDeleter>;

class ElementClasses : public ElementHost {
protected:
  // Finds the class by its super class and name, and wraps the new element so that it ends through
  // DeleteThis.
  static ElementPtr make(const char* className) {
    return ElementPtr(makeElement<KeloRenderElement>(RENDER_ELEMENT_CLASS_ID, className));
  }
  void useOwnFrameBuffer() { useKRender(true); }
};

template <class T>
T load(const void* value) {
  T v;
  memcpy(&v, value, sizeof v);
  return v;
}

// One row for each class. The name also yields the expected element name and, with " parameters"
// added, the name of the block and its rollout.
struct ClassCase {
  const char* name;
  int channelId, valueType, kind;
  int colorMapping;  // the default of color_mapping; -1 for a block without it
  bool multiplier;
};

// Value types: 1 float, 2 colour, 4 id, 5 vector; kind 1 reads the core's fragment.
const ClassCase classCases[] = {
    {"KeloNormals", 123, 5, 1, -1, false},
    {"KeloDiffuseFilter", 101, 2, 0, 0, true},
    {"KeloAlpha", 125, 2, 1, -1, false},
    {"KeloLighting", 107, 2, 0, 1, true},
    {"KeloAtmosphere", 100, 2, 0, 1, true},
    {"KeloBackground", 124, 2, 0, 1, true},
    {"KeloReflection", 102, 2, 0, 1, true},
    {"KeloRefraction", 103, 2, 0, 1, true},
    {"KeloSelfIllumination", 104, 2, 0, 1, true},
    {"KeloShadows", 105, 2, 0, 1, true},
    {"KeloSpecular", 106, 2, 0, 1, true},
    {"KeloZDepth", 117, 1, 0, -1, false},
    {"KeloRawLighting", 111, 2, 0, 1, true},
    {"KeloGlobalIllumination", 108, 2, 0, 1, true},
    {"KeloRawGlobalIllumination", 110, 2, 0, 1, true},
    {"KeloUnclampedColor", 122, 2, 0, 0, true},
    {"KeloRawShadow", 112, 2, 0, 1, true},
    {"KeloCaustics", 109, 2, 0, 1, true},
    {"KeloRenderID", 114, 4, 1, -1, false},
    {"KeloMtlID", 115, 4, 0, -1, false},
    {"KeloVelocity", 113, 5, 0, -1, false},
    {"KeloObjectID", 116, 4, 0, -1, false},
    {"KeloReflectionFilter", 118, 2, 0, 0, true},
    {"KeloRawReflection", 119, 2, 0, 1, true},
    {"KeloRefractionFilter", 120, 2, 0, 0, true},
    {"KeloRawRefraction", 121, 2, 0, 1, true},
    {"KeloWireColor", 127, 2, 0, -1, false},
    {"KeloMtlSelect", 1000, 2, 0, 0, true},
    {"KeloMatteShadow", 128, 2, 0, 0, true},
    {"KeloTotalLighting", 129, 2, 0, 1, true},
    {"KeloRawTotalLighting", 130, 2, 0, 1, true},
};

// The class table's rows themselves are checked where the module's entry is.
TEST_F(ElementClasses, EachClassMakesItsElementWithItsChannelAndBlock) {
  for (const ClassCase& c : classCases) {
    SCOPED_TRACE(c.name);
    ClassDesc2* desc = findClassByName(RENDER_ELEMENT_CLASS_ID, c.name);
    // Stops the whole test at the first class that is not found, because the lines below
    // dereference the descriptor.
    ASSERT_NE(desc, nullptr);
    EXPECT_STREQ(desc->InternalName(), c.name);
    EXPECT_EQ(desc->IsPublic(), 1);
    ElementPtr element = make(c.name);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->ClassID(), desc->ClassID());
    EXPECT_EQ(element->SuperClassID(), RENDER_ELEMENT_CLASS_ID);
    EXPECT_EQ(element->getChannelId(), c.channelId);
    EXPECT_EQ(element->getValueType(), c.valueType);
    EXPECT_EQ(element->getKind(), c.kind);
    EXPECT_STREQ(element->ElementName(), c.name);
    EXPECT_EQ(element->SubAnimName(0), std::string(c.name) + " parameters");
    IParamBlock2* block = element->GetParamBlock(0);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block->GetDesc()->int_name, (std::string(c.name) + " parameters").c_str());
    // The alpha element alone has no keloVFB parameter.
    EXPECT_EQ(block->IDtoIndex(element_keloVFB) >= 0, std::string(c.name) != "KeloAlpha");
    // The depth (117) and velocity (113) blocks must have a parameter under this id although their
    // rows hold -1; its value is therefore not compared with a default.
    EXPECT_EQ(block->IDtoIndex(element_color_mapping) >= 0, c.colorMapping >= 0 || c.channelId == 117 ||
                                                                  c.channelId == 113);
    if (c.colorMapping >= 0) {
      EXPECT_EQ(block->GetInt(element_color_mapping), c.colorMapping);
    }
    EXPECT_EQ(block->IDtoIndex(element_multiplier) >= 0, c.multiplier);
  }
}

// Each element's rollout is generated from its block, titled after it, with a control for every
// parameter that asks for one.
TEST_F(ElementClasses, EachRolloutHasTheControlsOfItsBlock) {
  for (const ClassCase& c : classCases) {
    SCOPED_TRACE(c.name);
    ElementPtr element = make(c.name);
    HeadlessRendParams dialog;
    IRenderElementParamDlg* rollout = element->CreateParamDialog(&dialog);
    ASSERT_NE(rollout, nullptr);
    ASSERT_EQ(dialog.rollup().GetNumPanels(), 1);
    HWND page = dialog.GetIRollup()->GetPanelDlg(0);
    EXPECT_EQ(dialog.rollup().pageTitle(page), std::string(c.name) + " parameters");
    const ParamBlockDesc2* desc = element->GetParamBlock(0)->GetDesc();
    int controls = 0;
    // Goes by the descriptor instead of a fixed list, so a parameter added to a block is covered
    // without a change here.
    for (int i = 0; i < desc->Count(); i++) {
      const ParamDef& def = desc->paramDefAt(i);
      // One parameter can own several controls. Each is looked up by its id on the page and
      // counted, and a missing one is reported by its parameter's name without ending the loop.
      for (int k = 0; k < def.ctrl_count; k++, controls++)
        EXPECT_NE(GetDlgItem(page, def.ctrl_IDs[k]), nullptr) << def.int_name;
    }
    // keloVFB's check box, and color_mapping's with the multiplier's two in colour blocks.
    EXPECT_GE(controls, std::string(c.name) == "KeloAlpha" ? 0 : c.multiplier ? 4 : 1);
    // Ends the rollout while the dialog and the element it shows still exist.
    rollout->DeleteThis();
  }
}

TEST_F(ElementClasses, FreshDepthAndVelocityElementsHaveTheirDefaults) {
  // Parameters are found by name, so the test does not depend on their ids. Flags are listed as
  // 1.0 or 0.0 to share the float column.
  struct Default {
    const char* className;
    const char* param;
    float value;
  };
  const Default defaults[] = {
      {"KeloZDepth", "zdepth_min", 0.0f},        {"KeloZDepth", "zdepth_max", 500.0f},
      {"KeloZDepth", "clamp_zdepth", 1.0f},      {"KeloZDepth", "invert_zdepth", 1.0f},
      {"KeloVelocity", "max_velocity", 1.0f},    {"KeloVelocity", "clamp_velocity", 1.0f},
      {"KeloVelocity", "ignore_z_direction", 1}, {"KeloVelocity", "max_velocity_in_last_frame", 0.0f},
      {"KeloUnclampedColor", "add_background", 1.0f},
  };
  for (const Default& d : defaults) {
    SCOPED_TRACE(std::string(d.className) + " " + d.param);
    ElementPtr element = make(d.className);
    IParamBlock2* block = element->GetParamBlock(0);
    const int index = block->GetDesc()->NameToIndex(d.param);
    // An unknown name would give a negative index, which must not reach paramDefAt.
    ASSERT_GE(index, 0);
    const ParamDef& def = block->GetDesc()->paramDefAt(index);
    // Flags are read as integers and converted, other parameters are read as floats.
    const float value = def.type == TYPE_BOOL ? static_cast<float>(block->GetInt(def.ID)) : block->GetFloat(def.ID);
    EXPECT_EQ(value, d.value);
  }
}

// Depths 0 to 500, as the core hands them: z is negative in front of the camera.
TEST_F(ElementClasses, ZDepthMapsTheDepthBetweenItsLimits) {
  struct Case {
    bool clamp, invert;
    float z, expected;
  };
  // The value is (-z - min) / (max - min) with the default limits 0 and 500: z = -250 gives 0.5
  // and z = -1000 gives 2, which clamping cuts to 1. Behind the camera z = 10 gives -0.02, clamped
  // to 0. Inverting takes 1 minus the value, so an unclamped -1000 ends at 1 - 2 = -1.
  const Case cases[] = {
      {true, false, -250.0f, 0.5f}, {true, false, -1000.0f, 1.0f}, {true, false, 10.0f, 0.0f},
      {false, false, -1000.0f, 2.0f}, {true, true, -250.0f, 0.5f},  {false, true, 0.0f, 1.0f},
      {false, true, -1000.0f, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.z) + (c.clamp ? " clamped" : "") + (c.invert ? " inverted" : ""));
    ElementPtr element = make("KeloZDepth");
    // Parameter 8 is the clamp flag and 13 the invert flag. Both are written in every row because
    // both are on in a fresh element.
    element->GetParamBlock(0)->SetValue(8, 0, c.clamp ? 1 : 0);
    element->GetParamBlock(0)->SetValue(13, 0, c.invert ? 1 : 0);
    element->renderBegin(nullptr);
    // Starts away from zero to show that addValue replaces the value here: adding would give 7.5
    // in the first row.
    float value = 7.0f;
    element->addValue(&value, &c.z);
    EXPECT_FLOAT_EQ(value, c.expected);
  }
}

TEST_F(ElementClasses, ZDepthsEmptyValueAndPixelValue) {
  struct Case {
    bool clamp, invert;
    float empty;
  };
  // The empty value stands for a depth beyond the far limit: a huge number unclamped, 1 when
  // clamped, and 1 - 1 = 0 when inverted too.
  for (const Case& c : {Case{false, false, 1e18f}, Case{true, false, 1.0f}, Case{true, true, 0.0f}}) {
    ElementPtr element = make("KeloZDepth");
    element->GetParamBlock(0)->SetValue(8, 0, c.clamp ? 1 : 0);
    element->GetParamBlock(0)->SetValue(13, 0, c.invert ? 1 : 0);
    // Parameter 6 is zdepth_min; 20 cannot be confused with any of the empty values.
    element->GetParamBlock(0)->SetValue(6, 0, 20.0f);
    element->renderBegin(nullptr);
    float value = 7.0f;
    // With 1 as its last argument zeroValue writes the empty value; with 0, as in the next call,
    // it writes plain zero to start a sum.
    element->zeroValue(&value, 1);
    EXPECT_EQ(value, c.empty);
    element->zeroValue(&value, 0);
    EXPECT_EQ(value, 0.0f);
    // Without a fragment a pixel shows zdepth_min.
    element->getValue(0, 0, &value, nullptr, nullptr, 1.0f, 0);
    EXPECT_EQ(value, 20.0f);
  }
  // Samples weigh by the mean of their weight; mode 1 keeps the first.
  ElementPtr element = make("KeloZDepth");
  float sum = 0.0f, half = 0.5f, one = 1.0f;
  const KColor weight(1.0f, 2.0f, 3.0f);
  // The weight's mean is (1 + 2 + 3) / 3 = 2, so the two samples add 0.5 x 2 and 1 x 2 to make 3,
  // and multiply then doubles that to 6.
  element->addWeighted(&sum, &half, &weight, 0, 0);
  element->addWeighted(&sum, &one, &weight, 1, 0);
  EXPECT_FLOAT_EQ(sum, 3.0f);
  element->multiply(&sum, &weight, 0);
  EXPECT_FLOAT_EQ(sum, 6.0f);
  // In mode 1 a sample with an index other than 0 is passed over, so the sum keeps its 6.
  element->addWeighted(&sum, &half, &weight, 1, 1);
  EXPECT_FLOAT_EQ(sum, 6.0f);
  // Sample 0 in mode 1 replaces the sum with its own value and is not weighted: 0.5, not 6 + 0.5 x
  // 2.
  element->addWeighted(&sum, &half, &weight, 0, 1);
  EXPECT_FLOAT_EQ(sum, 0.5f);
}

TEST_F(ElementClasses, VelocityScalesClampsAndKeepsTheFramesLargestComponent) {
  ElementPtr element = make("KeloVelocity");
  element->renderBegin(nullptr);
  element->frameBegin(nullptr);
  const Vector v(0.5f, -2.0f, 3.0f);
  Vector out;
  // With the defaults (max_velocity 1, clamping on, z ignored) x stays 0.5, y is cut from -2 to -1
  // and z becomes 0.
  element->addValue(&out, &v);
  EXPECT_EQ(out.x, 0.5f);
  EXPECT_EQ(out.y, -1.0f);
  EXPECT_EQ(out.z, 0.0f);
  // frameEnd stores the frame's maximum in the block. It is the largest magnitude before clamping,
  // 2 from y = -2; the 3 in z does not count because z is ignored.
  element->frameEnd(nullptr);
  EXPECT_EQ(element->GetParamBlock(0)->GetFloat(max_velocity_in_last_frame), 2.0f);
  BMM_Color_fl pixel;
  // Signed components are shown as 0.5 x component + 0.5, so 0.5 becomes 0.75, -1 becomes 0 and 0
  // becomes 0.5.
  element->putPixel(0, 0, &out, &pixel, 0.25f);
  EXPECT_EQ(pixel.r, 0.75f);
  EXPECT_EQ(pixel.g, 0.0f);
  EXPECT_EQ(pixel.b, 0.5f);
  EXPECT_EQ(pixel.a, 0.25f);

  // The next frame starts its own maximum; render threads raise it at once without losing one.
  element->frameBegin(nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; i++) {
        // The eight threads share out the numbers 0 to 7999 with no repeats. The largest, 999 x 8
        // + 7, comes up once, in thread 7, so a lost update of the maximum can show.
        const Vector w(static_cast<float>(i * 8 + t), 0.0f, 0.0f);
        // Each call writes to its thread's own vector, which leaves the element as what the
        // threads share.
        Vector scaled;
        element->addValue(&scaled, &w);
      }
    });
  // All threads have to finish before frameEnd reads the maximum.
  for (std::thread& thread : threads) thread.join();
  element->frameEnd(nullptr);
  EXPECT_EQ(element->GetParamBlock(0)->GetFloat(max_velocity_in_last_frame), 7999.0f);
}

TEST_F(ElementClasses, IdsShowAsIdColours) {
  struct Case {
    int id;
    float r, g, b;
  };
  // Bit n of the id goes to red, green or blue by n % 3 and adds 1/2, 1/4, 1/8 and so on by n / 3:
  // id 8 is bit 3, hence red 0.25. Bits from 24 up are ignored, so 0x1000007 looks like 7. For -1
  // each colour gets eight bits, 1/2 + ... + 1/256 = 255/256.
  const Case cases[] = {{1, 0.5f, 0.0f, 0.0f},   {2, 0.0f, 0.5f, 0.0f},       {4, 0.0f, 0.0f, 0.5f},
                        {8, 0.25f, 0.0f, 0.0f},  {7, 0.5f, 0.5f, 0.5f},       {0x1000007, 0.5f, 0.5f, 0.5f},
                        {0, 0.0f, 0.0f, 0.0f},   {-1, 255 / 256.0f, 255 / 256.0f, 255 / 256.0f}};
  for (const char* className : {"KeloRenderID", "KeloMtlID", "KeloObjectID"}) {
    ElementPtr element = make(className);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(className) + " " + std::to_string(c.id));
      BMM_Color_fl pixel;
      element->putPixel(0, 0, &c.id, &pixel, 0.5f);
      EXPECT_EQ(pixel.r, c.r);
      EXPECT_EQ(pixel.g, c.g);
      EXPECT_EQ(pixel.b, c.b);
      EXPECT_EQ(pixel.a, 0.5f);
    }
    // An empty id is -1, not 0, because 0 is a valid id: a buffer of zeros would look as if it had
    // been written.
    int cleared[2] = {5, 5};
    element->clearBuffer(cleared, 2);
    EXPECT_EQ(cleared[0], -1);
    EXPECT_EQ(cleared[1], -1);
  }
}

// A pixel keeps the id of its first sample; the render ID comes from the accumulated fragment.
TEST_F(ElementClasses, IdElementsKeepTheFirstSamplesId) {
  ElementPtr material = make("KeloMtlID");
  const KColor weight(1.0f, 1.0f, 1.0f);
  int pixel = -1, first = 3, second = 9;
  material->addWeighted(&pixel, &first, &weight, 0, 0);
  // The fourth argument is the sample's index; sample 1 must not replace the 3 that sample 0 left.
  material->addWeighted(&pixel, &second, &weight, 1, 0);
  EXPECT_EQ(pixel, 3);
  int out = 5;
  // Without fragments the material ID comes out as 0, whereas the render ID below comes out as -1.
  material->getValue(0, 0, &out, nullptr, nullptr, 1.0f, 0);
  EXPECT_EQ(out, 0);

  ElementPtr render = make("KeloRenderID");
  render->getValue(0, 0, &out, nullptr, nullptr, 1.0f, 0);
  EXPECT_EQ(out, -1);
  KUtils::ShadeFragment fragment;
  fragment.renderId = 12;
  render->getValue(0, 0, &out, &fragment, nullptr, 1.0f, 0);
  EXPECT_EQ(out, 12);
}

// Normals and alpha come from the filtered fragment with filterOn, else from the accumulated one
// per weight; nothing is written without the chosen fragment.
TEST_F(ElementClasses, FragmentElementsReadTheFragmentThatFilterOnChooses) {
  KUtils::ShadeFragment accumulated, filtered;
  // Divided by the weight of 4, the accumulated normal is (0, 0.5, 1) and the alpha starts 1, 0.5.
  // The filtered values are used as they are.
  accumulated.weight = 4.0f;
  accumulated.normal = Vector(0.0f, 2.0f, 4.0f);
  accumulated.alpha = KColor(4.0f, 2.0f, 0.0f);
  filtered.normal = Vector(1.0f, 0.0f, 0.0f);
  filtered.alpha = KColor(0.25f, 0.25f, 0.25f);
  for (bool filterOn : {true, false}) {
    SCOPED_TRACE(filterOn ? "filtered" : "accumulated");
    ElementPtr normals = make("KeloNormals"), alpha = make("KeloAlpha");
    // filterOn is set before renderBegin, ahead of the reads that depend on it.
    normals->SetFilterEnabled(filterOn);
    alpha->SetFilterEnabled(filterOn);
    normals->renderBegin(nullptr);
    alpha->renderBegin(nullptr);
    Vector n(9.0f, 9.0f, 9.0f);
    KColor a(9.0f, 9.0f, 9.0f);
    // Only the fragment that filterOn does not choose.
    normals->getValue(0, 0, &n, filterOn ? &accumulated : nullptr, filterOn ? nullptr : &filtered, 1.0f, 0);
    EXPECT_EQ(n.x, 9.0f);
    normals->getValue(0, 0, &n, &accumulated, &filtered, 1.0f, 0);
    alpha->getValue(0, 0, &a, &accumulated, &filtered, 1.0f, 0);
    EXPECT_EQ(n.x, filterOn ? 1.0f : 0.0f);
    EXPECT_EQ(n.y, filterOn ? 0.0f : 0.5f);
    EXPECT_EQ(n.z, filterOn ? 0.0f : 1.0f);
    EXPECT_EQ(a.r, filterOn ? 0.25f : 1.0f);
    EXPECT_EQ(a.g, filterOn ? 0.25f : 0.5f);
  }
}

TEST_F(ElementClasses, MaterialSelectIsNamedAfterItsMaterial) {
  ElementPtr element = make("KeloMtlSelect");
  EXPECT_STREQ(element->ElementName(), "KeloMtlSelect");
  auto* material = static_cast<Mtl*>(findClassByName(MATERIAL_CLASS_ID, "Standard")->Create(FALSE));
  material->SetName("M");
  // Parameter 23 is the selected material; setting it renames the element at once to the class
  // name, an underscore and the material's name.
  element->GetParamBlock(0)->SetValue(23, 0, static_cast<ReferenceTarget*>(material));
  EXPECT_STREQ(element->ElementName(), "KeloMtlSelect_M");
  // The host's message that a name changed, from whichever sender, renames it too.
  material->SetName(std::string(600, 'n').c_str());
  PartID part = PART_ALL;
  element->NotifyRefChanged(FOREVER, material, part, 0xF7);
  // Names are cut at 511 characters: the 14 of "KeloMtlSelect_" leave room for 497 of the 600.
  EXPECT_EQ(std::string(element->ElementName()), ("KeloMtlSelect_" + std::string(600, 'n')).substr(0, 511));
  // Clearing the material must bring back the plain class name with no trailing underscore.
  element->GetParamBlock(0)->SetValue(23, 0, static_cast<ReferenceTarget*>(nullptr));
  EXPECT_STREQ(element->ElementName(), "KeloMtlSelect");
}

// The own frame buffer keeps its own alpha: the alpha element takes no part in the render, while
// the others follow keloVFB.
TEST_F(ElementClasses, TheAlphaElementStaysOutUnderTheOwnFrameBuffer) {
  ElementPtr alpha = make("KeloAlpha"), normals = make("KeloNormals");
  // No renderer is set yet, so the alpha element still counts as enabled.
  EXPECT_EQ(alpha->isEnabled(), 1);
  useOwnFrameBuffer();
  EXPECT_EQ(alpha->isEnabled(), 0);
  EXPECT_EQ(normals->isEnabled(), 1);

  // Registered without the own frame buffer, it joins the channels but keeps no index.
  KUtils::SequenceData sequence;
  sequence.renderChannels.channels.step = 4;
  // The alpha element does take entry 0 of the list, which is why normals gets 1 below. Its own
  // index stays -1 and it does not count as registered.
  EXPECT_EQ(alpha->registerChannel(&sequence), 0);
  EXPECT_EQ(alpha->getChannelIndex(), -1);
  EXPECT_EQ(alpha->isRegistered(), 0);
  EXPECT_EQ(normals->registerChannel(&sequence), 1);
  EXPECT_EQ(normals->getChannelIndex(), 1);
}

}  // namespace
