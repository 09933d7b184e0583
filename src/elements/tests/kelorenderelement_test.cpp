// The element base as the renderer, the driver, the core and the host's render dialog call it, on
// the host started with the plug-ins of the kelo program (quilmar's renderer answers the
// own-frame-buffer question).
#include "driver/sequencedata.h"
#include "elements/kelorenderelement.h"
#include "elementhost.h"
#include "foundation/krenderclassid.h"
#include "host/bitmap.h"
#include "host/coreinterface.h"
#include "host/hostapp.h"
#include "host/parammap2.h"
#include "host/pbbitmap.h"
#include "host/remapdir.h"
#include "host/renderer.h"
#include "host/rollupwindow.h"
#include "kelotestsupport.h"
#include "renderer/settingsschema.h"
#include "sobrane/colormapper.h"
#include "sobrane/shadefragment.h"
#include "testelements.h"
#include "win32/winhooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace elementtest;
using KColor = KUtils::Color;

// Drives single render elements through the calls that a renderer and the host's render dialog
// make on them: registration in a sequence's channel list, the render and frame calls, summing and
// reading of values, the rollout, interface queries and cloning. Elements are owned by an
// ElementPtr, which ends them through DeleteThis rather than delete. Parameters are written to
// block 0 first, and renderBegin follows before a test expects them to show in the values.
struct ElementDeleter {
  void operator()(KeloRenderElement* element) const { element->DeleteThis(); }
};
using ElementPtr = std::unique_ptr<SelfIllumElement, ElementDeleter>;

ElementPtr make(ClassDesc2* desc = selfIllumElementDesc()) { return ElementPtr(makeElement(desc)); }

// A bitmap parameter value holding a new bitmap of width x height.
PBBitmap* bitmapValue(int width, int height) {
  // One info describes both the parameter value and the bitmap it holds, so size and pixel format
  // agree. The value comes back as a raw pointer, which the tests hand to SetPBBitmap.
  BitmapInfo info;
  info.SetWidth(width);
  info.SetHeight(height);
  info.SetType(BMM_FLOAT_RGBA_32);
  auto* value = new PBBitmap(info);
  value->bm = TheManager->Create(&info);
  return value;
}

class ElementBase : public ElementHost {};

TEST_F(ElementBase, RegistersItsChannelAtTheEndOfTheSequenceList) {
  KUtils::SequenceData sequence;
  KUtils::RenderChannelList& list = sequence.renderChannels.channels;
  // The list grows by this many entries at a time, which gives the capacities 4, 8 and 12 below.
  list.step = 4;
  sequence.timeStart = 320.0;
  std::vector<ElementPtr> elements;
  for (int i = 0; i < 9; i++) elements.push_back(make());
  PBBitmap* value = bitmapValue(2, 2);
  // Set before registration, so that registerChannel has a bitmap to pick up; element 1 is left
  // without one for contrast.
  elements[0]->SetPBBitmap(value);

  // The capacity after each registration: the fifth (i = 4) finds four entries full and grows the
  // list to 8, the ninth grows it to 12.
  const int capacities[] = {4, 4, 4, 4, 8, 8, 8, 8, 12};
  for (int i = 0; i < 9; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(elements[i]->registerChannel(&sequence), i);
    EXPECT_EQ(list.capacity, capacities[i]);
    EXPECT_EQ(list.count, i + 1);
    // The list stores base class pointers. An element has several bases, so the address of its
    // RenderChannel part can differ from that of the element itself.
    EXPECT_EQ(list[i], static_cast<KUtils::RenderChannel*>(elements[i].get()));
    EXPECT_EQ(elements[i]->getChannelIndex(), i);
    EXPECT_EQ(elements[i]->isRegistered(), 1);
  }
  // Earlier channels stay where they were as the list grows.
  EXPECT_EQ(list[0], static_cast<KUtils::RenderChannel*>(elements[0].get()));
  EXPECT_EQ(elements[0]->getBitmap(), value->bm);
  EXPECT_EQ(elements[1]->getBitmap(), nullptr);

  // A registered element takes a new bitmap at once; one whose render ended keeps what it had.
  PBBitmap* replaced = bitmapValue(2, 2);
  elements[1]->SetPBBitmap(replaced);
  EXPECT_EQ(elements[1]->getBitmap(), replaced->bm);
  // renderEnd takes back the registration. Element 2 had no bitmap until then, so the one set
  // afterwards must leave getBitmap at null.
  elements[2]->renderEnd(nullptr);
  EXPECT_EQ(elements[2]->isRegistered(), 0);
  PBBitmap* late = bitmapValue(2, 2);
  elements[2]->SetPBBitmap(late);
  EXPECT_EQ(elements[2]->getBitmap(), nullptr);
  // Gives back the list's own storage; the channels in it still belong to the ElementPtrs.
  list.freeMem();
}

TEST_F(ElementBase, EnablingFollowsTheRenderersOwnFrameBuffer) {
  // The expected answers: hook is isEnabled(), hostOutside is IsEnabled() outside a render, and
  // hostInside is IsEnabled() between enterRendering and leaveRendering.
  struct Case {
    const char* renderer;  // "none", "off" (KRender, output_on off) or "on"
    int enabled, keloVFB;
    int hook, hostOutside, hostInside;
  };
  // Without the own frame buffer all three answers equal the enabled parameter. With it, the hook
  // and the host inside a render get keloVFB, while the host outside gets 0 even when both
  // parameters are 1, as in the last row.
  const Case cases[] = {
      {"none", 1, 0, 1, 1, 1}, {"none", 0, 1, 0, 0, 0}, {"off", 1, 0, 1, 1, 1},
      {"off", 0, 1, 0, 0, 0},  {"on", 1, 0, 0, 0, 0},   {"on", 0, 1, 1, 0, 1},
      {"on", 1, 1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.renderer) + " enabled " + std::to_string(c.enabled) + " keloVFB " +
                 std::to_string(c.keloVFB));
    if (std::string(c.renderer) != "none") useKRender(std::string(c.renderer) == "on");
    ElementPtr element = make();
    element->SetEnabled(c.enabled);
    element->GetParamBlock(0)->SetValue(element_keloVFB, 0, c.keloVFB);
    EXPECT_EQ(element->isEnabled(), c.hook);
    EXPECT_EQ(element->IsEnabled(), c.hostOutside);
    element->enterRendering(nullptr);
    EXPECT_EQ(element->IsEnabled(), c.hostInside);
    element->leaveRendering(nullptr);
    EXPECT_EQ(element->IsEnabled(), c.hostOutside);
    // Entered again with no leaveRendering after it: frameBegin by itself must bring isRendering
    // back to 0.
    element->enterRendering(nullptr);
    element->frameBegin(nullptr);
    EXPECT_EQ(element->isRendering(), 0);
    // Each row starts without a renderer, which the "none" rows depend on because they never set
    // one.
    dropRenderer();
  }
}

TEST_F(ElementBase, SetEnabledExplainsTheOwnFrameBufferInAnOpenRollout) {
  // The message is about the own frame buffer, so output_on has to be on before the element is
  // switched.
  useKRender(true);
  ElementPtr element = make();
  HeadlessRendParams dialog;
  IRenderElementParamDlg* rollout = element->CreateParamDialog(&dialog);
  ASSERT_NE(rollout, nullptr);
  EXPECT_EQ(rollout->ClassID(), element->ClassID());
  EXPECT_EQ(rollout->GetThing(), element.get());
  ASSERT_EQ(dialog.rollup().GetNumPanels(), 1);
  HWND page = dialog.GetIRollup()->GetPanelDlg(0);
  EXPECT_EQ(dialog.rollup().pageTitle(page), "TestSelfIllum");
  // The block has a parameter map while its rollout is open; the message box further down is
  // expected to be owned by that map's window.
  ASSERT_NE(element->GetParamBlock(0)->GetMap(), nullptr);

  // Drops whatever was recorded while the rollout opened, so the count of one belongs to
  // SetEnabled alone.
  kwin32::hooks::clearMessageBoxes();
  element->SetEnabled(FALSE);
  // The message does not block the change: the parameter is stored all the same.
  EXPECT_EQ(element->GetParamBlock(0)->GetInt(element_enabled), 0);
  const std::vector<kwin32::hooks::MessageBoxRecord> boxes = kwin32::hooks::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, element->GetParamBlock(0)->GetMap()->GetHWnd());
  EXPECT_EQ(boxes[0].caption, "Kelo render element");
  // rfind with position 0 can match at the start and nowhere else, so this compares the beginning
  // of the text and leaves the rest open.
  EXPECT_EQ(boxes[0].text.rfind("Since you are using the Kelo VFB, this render element will appear turned off,\n", 0), 0u);
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));

  // The rollout moves to another element of the class; without it nothing is shown.
  ElementPtr other = make();
  // Fetched while the first element still has it; after SetThing the same map must show the other
  // element's block.
  IParamMap2* map = element->GetParamBlock(0)->GetMap();
  rollout->SetThing(other.get());
  EXPECT_EQ(rollout->GetThing(), other.get());
  EXPECT_EQ(map->GetParamBlock(), other->GetParamBlock(0));
  rollout->DeleteThis();
  kwin32::hooks::clearMessageBoxes();
  other->SetEnabled(TRUE);
  EXPECT_TRUE(kwin32::hooks::messageBoxes().empty());
}

// Records what the mapper is asked.
class ScalingMapper : public KUtils::ColorMapper {
public:
  // Scales by the sum of the two limits, so a call with 1.0 and 2.0 is visible in the result as a
  // factor of 3.
  KColor mapColor(const KColor& c, double a, double b) override {
    calls++;
    return c * static_cast<float>(a + b);
  }
  int calls = 0;
};

TEST_F(ElementBase, AccumulatesWithTheMultiplierAndReadsPerWeight) {
  ElementPtr element = make();
  // Written before renderBegin and frameBegin, after which getMultiplier has to return it.
  element->GetParamBlock(0)->SetValue(element_multiplier, 0, 2.0f);
  element->renderBegin(nullptr);
  element->frameBegin(nullptr);
  EXPECT_EQ(element->getMultiplier(), 2.0f);

  KColor values[3] = {KColor(9, 9, 9), KColor(9, 9, 9), KColor(5, 5, 5)};
  element->clearBuffer(values, 2);
  EXPECT_EQ(values[0].r, 0.0f);
  EXPECT_EQ(values[1].b, 0.0f);
  EXPECT_EQ(values[2].r, 5.0f);  // past the count

  KColor sample(7, 7, 7);
  element->zeroValue(&sample, 0);
  // addValue applies the multiplier as it adds: 0 + 5 x 2 = 10 in each component. Adding half then
  // gives 10 + 0.5 x 2 = 11, 10 + 0.25 x 2 = 10.5 and 10 + 1 x 2 = 12.
  element->addValue(&sample, &values[2]);
  const KColor half(0.5f, 0.25f, 1.0f);
  element->addValue(&sample, &half);
  EXPECT_EQ(sample.r, 11.0f);
  EXPECT_EQ(sample.g, 10.5f);
  EXPECT_EQ(sample.b, 12.0f);

  KColor sum(1, 1, 1);
  const KColor weight(0.5f, 2.0f, 1.0f);
  // Adds sample times weight per component without applying the multiplier a second time: 1 + 11 x
  // 0.5 = 6.5 in red and 1 + 10.5 x 2 = 22 in green.
  element->addWeighted(&sum, &sample, &weight, 1, 0);
  EXPECT_EQ(sum.r, 6.5f);
  EXPECT_EQ(sum.g, 22.0f);
  // Multiplies in place by the weight: 6.5 x 0.5 = 3.25 and 22 x 2 = 44.
  element->multiply(&sum, &weight, 0);
  EXPECT_EQ(sum.r, 3.25f);
  EXPECT_EQ(sum.g, 44.0f);

  ScalingMapper mapper;
  KColor mapped(1, 2, 3);
  // The colour is mapped in place, blue 3 x (1 + 2) = 9. The call after it passes no mapper and
  // must leave that 9 alone.
  element->mapValue(&mapped, nullptr, &mapper, 0, 1.0, 2.0);
  EXPECT_EQ(mapper.calls, 1);
  EXPECT_EQ(mapped.b, 9.0f);
  element->mapValue(&mapped, nullptr, nullptr, 0, 1.0, 2.0);
  EXPECT_EQ(mapped.b, 9.0f);

  // A block without multiplier, filterOn and color_mapping: multiplier 1, the filtered value,
  // no mapping.
  ElementPtr bare = make(bareElementDesc());
  bare->renderBegin(nullptr);
  bare->frameBegin(nullptr);
  EXPECT_EQ(bare->getMultiplier(), 1.0f);
  KColor plain(0, 0, 0);
  bare->addValue(&plain, &half);
  EXPECT_EQ(plain.g, 0.25f);
  // The mapper is passed but must not be asked, so its count stays at the 1 from the element
  // above.
  bare->mapValue(&plain, nullptr, &mapper, 0, 1.0, 2.0);
  EXPECT_EQ(mapper.calls, 1);
  EXPECT_EQ(plain.g, 0.25f);
}

TEST_F(ElementBase, GetValueTakesTheFilteredOrTheAccumulatedFragment) {
  KUtils::SequenceData sequence;
  ElementPtr element = make();
  // Registration has to come before the layout, which is built from the sequence's channel list;
  // the element's value is then channel 0 in both fragments.
  element->registerChannel(&sequence);
  KUtils::ChannelLayout layout;
  layout.init(sequence.renderChannels.channels);
  std::vector<unsigned char> rawValues(layout.getBlockSize()), filteredValues(layout.getBlockSize());
  KUtils::ShadeFragment raw, filtered;
  raw.bind(&layout, rawValues.data());
  filtered.bind(&layout, filteredValues.data());
  const KColor summed(2, 4, 8), perWeight(0.5f, 0.25f, 0.125f);
  memcpy(raw.channelValue(0), &summed, sizeof summed);
  memcpy(filtered.channelValue(0), &perWeight, sizeof perWeight);
  // The accumulated fragment is divided by its own weight: (2, 4, 8) / 4 = (0.5, 1, 2).
  raw.weight = 4.0f;

  struct Case {
    int filterOn;
    bool withRaw, withFiltered;
    bool written;
    KColor expected;
  };
  // The last two rows pass just the fragment that filterOn does not choose. Nothing may be written
  // then, and their expected colour is a filler that is not compared.
  const Case cases[] = {
      {1, true, true, true, perWeight},   {0, true, true, true, KColor(0.5f, 1.0f, 2.0f)},
      {1, true, false, false, KColor()}, {0, false, true, false, KColor()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filterOn);
    element->GetParamBlock(0)->SetValue(element_filterOn, 0, c.filterOn);
    // Repeated for each row, so that the element works with the filterOn just written.
    element->renderBegin(nullptr);
    // No expected result is negative, so -1 left in place shows that getValue wrote nothing.
    KColor out(-1, -1, -1);
    // The 99 must not influence the result: the division uses the weight stored in the fragment.
    element->getValue(0, 0, &out, c.withRaw ? &raw : nullptr, c.withFiltered ? &filtered : nullptr, 99.0f, 0);
    const KColor expected = c.written ? c.expected : KColor(-1, -1, -1);
    EXPECT_EQ(out.r, expected.r);
    EXPECT_EQ(out.g, expected.g);
    EXPECT_EQ(out.b, expected.b);
    // A null destination has to be accepted; the check is that the call returns.
    element->getValue(0, 0, nullptr, &raw, &filtered, 1.0f, 0);
  }
  // A block without filterOn reads the filtered fragment.
  ElementPtr bare = make(bareElementDesc());
  bare->renderBegin(nullptr);
  KColor out;
  bare->getValue(0, 0, &out, &raw, &filtered, 1.0f, 0);
  EXPECT_EQ(out.g, 0.25f);
  sequence.renderChannels.channels.freeMem();
}

TEST_F(ElementBase, AnswersItsPartsAndHostQuestions) {
  ElementPtr element = make();
  // Three ids lead to the same IRenderElement part of the object, while the hook's id below leads
  // to a different base.
  for (ULONG id : {0x02F96F73u, 0x66B073EAu, 0xEFFEEFFEu})
    EXPECT_EQ(element->GetInterface(id), static_cast<IRenderElement*>(element.get())) << id;
  EXPECT_EQ(element->GetInterface(RenderElementHookInterfaceId), static_cast<RenderElementHook*>(element.get()));
  EXPECT_EQ(element->GetInterface(0xEFFEEFFFu), nullptr);

  KUtils::RenderChannel* channel = element.get();
  OwnedInterface* found = channel->findInterface(RenderElementOutput::id);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->getID(), RenderElementOutput::id);
  EXPECT_EQ(found->getOwner(), static_cast<InterfaceHolder*>(channel));
  EXPECT_EQ(found->getName(), nullptr);
  // The same id with bit 32 set as well must find nothing, so a lookup that compared just the low
  // 32 bits would fail here.
  EXPECT_EQ(channel->findInterface(RenderElementOutput::id | (1ull << 32)), nullptr);
  auto* output = static_cast<RenderElementOutput*>(found);
  EXPECT_EQ(output->getBitmap(), nullptr);
  const KColor value(0.25f, 0.5f, 2.0f);
  BMM_Color_fl pixel;
  // The colour goes into the pixel unchanged, even the 2.0 above white, and the last argument
  // becomes its alpha.
  output->putPixel(3, 4, &value, &pixel, 0.75f);
  EXPECT_EQ(pixel.r, 0.25f);
  EXPECT_EQ(pixel.g, 0.5f);
  EXPECT_EQ(pixel.b, 2.0f);
  EXPECT_EQ(pixel.a, 0.75f);

  EXPECT_EQ(channel->getValueType(), KUtils::channelTypeColor);
  EXPECT_EQ(channel->getKind(), KUtils::channelKindAccumulated);
  EXPECT_EQ(channel->getChannelId(), selfIllumChannelId);
  EXPECT_STREQ(channel->getName(), "TestSelfIllum");
  // A name that was set replaces the class name for the host and for the channel alike.
  element->SetElementName("Glow");
  EXPECT_STREQ(channel->getName(), "Glow");
  EXPECT_STREQ(element->ElementName(), "Glow");

  EXPECT_EQ(element->SuperClassID(), RENDER_ELEMENT_CLASS_ID);
  EXPECT_EQ(element->ClassID(), Class_ID(0x7e570e1e, 1));
  std::string name;
  element->GetClassName(name);
  EXPECT_EQ(name, "TestSelfIllum");
  EXPECT_EQ(element->SubAnimName(0), "TestSelfIllum parameters");
  EXPECT_EQ(element->SubAnimName(1), "");
  EXPECT_EQ(element->SubAnim(0), element->GetParamBlock(0));
  EXPECT_EQ(element->GetReference(0), element->GetParamBlock(0));
  EXPECT_EQ(element->GetParamBlockByID(0), element->GetParamBlock(0));
  EXPECT_EQ(element->GetParamBlockByID(1), nullptr);
  EXPECT_TRUE(element->BlendOnMultipass());
  element->SetFilterEnabled(FALSE);
  EXPECT_FALSE(element->IsFilterEnabled());

  // A clone is a new element of the class with its own copy of the block.
  element->GetParamBlock(0)->SetValue(element_multiplier, 0, 3.0f);
  RemapDir remap;
  ElementPtr copy(static_cast<SelfIllumElement*>(element->Clone(remap)));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->GetParamBlock(0), element->GetParamBlock(0));
  EXPECT_EQ(copy->GetParamBlock(0)->GetFloat(element_multiplier), 3.0f);
  EXPECT_STREQ(copy->ElementName(), "Glow");
  EXPECT_EQ(copy->ClassID(), element->ClassID());
}

}  // namespace
