// The material wrapper: its record, requirements and forwarded queries, its scene data, and how
// it shades through its base material in the renderer's context.
#include "materials/kelomtlwrapper.h"

#include "host/iload.h"
#include "host/isave.h"
#include "host/keytrack.h"
#include "host/paramblock.h"
#include "host/remapdir.h"
#include "host/tests/testshadecontext.h"
#include "materials/tests/kelomtltesting.h"
#include "materialsfixture.h"
#include "sobrane/shadefragment.h"

#include <gtest/gtest.h>

namespace {

using materialstest::Vector;
using W = KeloMtlWrapper;
using Ptr = std::unique_ptr<KeloMtlWrapper, kelomtltest::DeleteTarget>;

// A base material that shades red and records the mode it was shaded in.
class RecordingMtl : public Mtl {
public:
  // The caller seeds the output with 0.5, so red and 0.25 afterwards prove that this method ran.
  // The mode is noted during the call because the wrapper may change it only for that time.
  void Shade(ShadeContext &sc) override {
    ++shades;
    lastMode = sc.mode;
    sc.out.c = Color(1.0f, 0.0f, 0.0f);
    sc.out.t = Color(0.25f, 0.25f, 0.25f);
  }
  ULONG Requirements(int) override { return requirements; }
  Color GetDiffuse(int, BOOL) override { return Color(0.1f, 0.2f, 0.3f); }
  float GetXParency(int, BOOL) override { return 0.75f; }
  BOOL GetSelfIllumColorOn(int, BOOL) override { return TRUE; }
  Interval DisplacementValidity(TimeValue) override { return Interval(0, 100); }
  // Only requirements is carried over; the copy's shade count and last mode start afresh.
  ReferenceTarget *Clone(RemapDir &) override {
    auto *copy = new RecordingMtl();
    copy->requirements = requirements;
    return copy;
  }

  // The default lacks MTLREQ_TRANSP, so the base counts as opaque to shadow rays until a test
  // changes it.
  ULONG requirements = MTLREQ_2SIDE;
  int shades = 0;
  // Stays -1 until the first Shade call.
  int lastMode = -1;
};

Ptr newWrapper() { return Ptr(new KeloMtlWrapper()); }

// Parameter values reach the wrapper's record through Update, so tests call this after SetValue
// and before they read the record or shade.
void update(KeloMtlWrapper &w) {
  Interval valid = FOREVER;
  w.Update(0, valid);
}

TEST(KeloMtlWrapper, FillsItsRecordFromTheParameters) {
  Ptr w = newWrapper();
  IParamBlock2 *pb = w->GetParamBlock(0);
  // A switch that is off zeroes its multiplier in the record: generateGIMult reads 0 despite the 3
  // set below, and 3 once the switch is on again. In the same way receiveCaustics off gives a
  // causticsMult of 0.
  pb->SetValue(W::generateGI, 0, 0);
  pb->SetValue(W::generateGIMult, 0, 3.0f);
  pb->SetValue(W::receiveGIMult, 0, 0.5f);
  pb->SetValue(W::receiveCaustics, 0, 0);
  pb->SetValue(W::matte_shadowColor, 0, Color(0.25f, 0.5f, 0.75f));
  pb->SetValue(W::matte_giSurfaceID, 0, 7);
  update(*w);
  // The reference is taken once and read again after the second update, so the wrapper has to
  // refill the same record in place.
  const KUtils::SurfaceProperties &p = w->surfaceProperties();
  EXPECT_EQ(p.generateGIMult, 0.0f);
  EXPECT_EQ(p.receiveGIMult, 0.5f);
  EXPECT_EQ(p.generateCaustics, 1.0f);
  EXPECT_EQ(p.causticsMult, 0.0f);
  EXPECT_EQ(p.alphaContribution, 1.0f);
  EXPECT_EQ(p.matteSurface, 0);
  EXPECT_EQ(p.matteNoGIOnOtherMattes, 1);
  EXPECT_EQ(p.matteShadowColor.b, 0.75f);
  EXPECT_EQ(p.visibleToGI, 1);
  EXPECT_EQ(p.giSurfaceID, 7);
  EXPECT_EQ(p.material, nullptr);

  auto *base = new RecordingMtl();
  pb->SetValue(W::generateGI, 0, 1);
  w->SetSubMtl(0, base);
  update(*w);
  EXPECT_EQ(p.generateGIMult, 3.0f);
  EXPECT_EQ(p.material, base);
  EXPECT_EQ(w->GetSubMtl(0), base);
  EXPECT_EQ(w->GetSubMtlSlotName(0), "BaseMtl");

  // The holder answers the record's identifier itself.
  OwnedInterface *part = w->surfaceProperties().findInterface(KUtils::SurfacePropertiesInterfaceId);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->getID(), 0xffff0003u);
  EXPECT_EQ(part->getOwner(), &w->surfaceProperties());
}

// Animated matte values are read again at each time, not kept from the first one.
TEST(KeloMtlWrapper, AnimatedMatteValuesNarrowTheValidity) {
  Ptr w = newWrapper();
  AnimateOn();
  // The keys are set at time 1600 only, so time 0 still has to give the default brightness of 1
  // while time 1600 gives 0.
  w->GetParamBlock(0)->SetValue(W::matte_shadowColor, 1600, Color(1.0f, 1.0f, 1.0f));
  w->GetParamBlock(0)->SetValue(W::matte_shadowBrightness, 1600, 0.0f);
  AnimateOff();
  Interval valid = FOREVER;
  w->Update(0, valid);
  EXPECT_NE(valid, FOREVER);
  EXPECT_EQ(w->surfaceProperties().matteShadowBrightness, 1.0f);
  // The interval passed in is the one already narrowed at time 0; the values must still be read
  // for 1600.
  w->Update(1600, valid);
  EXPECT_EQ(w->surfaceProperties().matteShadowColor.r, 1.0f);
  EXPECT_EQ(w->surfaceProperties().matteShadowBrightness, 0.0f);
}

TEST(KeloMtlWrapper, RequirementsAndQueriesComeFromTheBase) {
  Ptr w = newWrapper();
  // With no base the wrapper asks for MTLREQ_TRANSP alone; a base's own flags are later added to
  // it, not put in its place.
  EXPECT_EQ(w->Requirements(-1), MTLREQ_TRANSP);
  EXPECT_EQ(w->GetDiffuse(), Color());
  EXPECT_EQ(w->GetXParency(), 0.0f);
  EXPECT_EQ(w->WireSize(), 0.0f);
  EXPECT_FALSE(w->GetSelfIllumColorOn());
  EXPECT_EQ(w->DisplacementValidity(0), FOREVER);
  w->SetSubMtl(0, new RecordingMtl());
  EXPECT_EQ(w->Requirements(-1), MTLREQ_2SIDE | MTLREQ_TRANSP);
  EXPECT_EQ(w->GetDiffuse(), Color(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(w->GetXParency(), 0.75f);
  EXPECT_TRUE(w->GetSelfIllumColorOn());
  EXPECT_EQ(w->DisplacementValidity(0), Interval(0, 100));
  // A wrapper cannot be its own base material.
  w->SetSubMtl(0, w.get());
  EXPECT_NE(w->GetSubMtl(0), w.get());
  EXPECT_NE(w->GetInterface(I_SUBMAP), nullptr);
  EXPECT_EQ(w->GetInterface(0x66b073ea), w.get());
  EXPECT_EQ(w->GetInterface(0x2f96f73), w.get());
}

TEST(KeloMtlWrapper, SavesInItsChunkAndClonesTheBase) {
  Ptr w = newWrapper();
  w->SetName("wrapped");
  ISave isave;
  ASSERT_EQ(w->Save(&isave), IO_OK);
  const std::vector<unsigned char> bytes = isave.bytes();
  ASSERT_GE(bytes.size(), 2u);
  // The chunk identifier is stored low byte first, so bytes 0x34 0x12 would read as 0x1234. The
  // size check above has to stop the test before these two bytes are indexed.
  EXPECT_EQ(bytes[0] | bytes[1] << 8, W::baseChunk);
  Ptr loaded = newWrapper();
  ILoad iload(bytes.data(), bytes.size());
  ASSERT_EQ(loaded->Load(&iload), IO_OK);
  EXPECT_STREQ(loaded->GetName(), "wrapped");

  auto *base = new RecordingMtl();
  // A value other than RecordingMtl's default shows that the clone's base was copied from this one
  // and not newly made.
  base->requirements = MTLREQ_UV;
  w->SetSubMtl(0, base);
  w->GetParamBlock(0)->SetValue(W::causticsMult, 0, 4.0f);
  RemapDir remap;
  Ptr copy(static_cast<KeloMtlWrapper *>(w->Clone(remap)));
  ASSERT_NE(copy->GetSubMtl(0), nullptr);
  EXPECT_NE(copy->GetSubMtl(0), base);
  EXPECT_EQ(copy->Requirements(-1), MTLREQ_UV | MTLREQ_TRANSP);
  EXPECT_EQ(copy->GetParamBlock(0)->GetFloat(W::causticsMult), 4.0f);
}

class WrapperShade : public materialstest::MaterialsFixture {
protected:
  // The driver's set-up runs first because setHit writes into the fixture's context.
  void SetUp() override {
    MaterialsFixture::SetUp();
    setHit(Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f));
    base = new RecordingMtl();
    wrapper->SetSubMtl(0, base);
  }
  // Sets the matte switch, refreshes the record and seeds both outputs with 0.5, so a test can
  // tell black, the base's colours and untouched output apart.
  void shade(bool matte, unsigned flags, int mode = SCMODE_NORMAL) {
    wrapper->GetParamBlock(0)->SetValue(W::matteSurface, 0, matte ? 1 : 0);
    update(*wrapper);
    context->rayFlags = flags;
    context->mode = mode;
    context->out.c = Color(0.5f, 0.5f, 0.5f);
    context->out.t = Color(0.5f, 0.5f, 0.5f);
    wrapper->Shade(*context);
  }

  Ptr wrapper = newWrapper();
  RecordingMtl *base = nullptr;
};

TEST_F(WrapperShade, ShadesTheBaseAndPutsItsRecordInTheContext) {
  KUtils::SurfaceProperties object;
  context->surfaceProperties = &object;
  shade(false, KUtils::rayFlagCamera);
  EXPECT_EQ(context->surfaceProperties, &wrapper->surfaceProperties());
  EXPECT_EQ(base->shades, 1);
  EXPECT_EQ(base->lastMode, SCMODE_NORMAL);
  EXPECT_EQ(context->out.c, Color(1.0f, 0.0f, 0.0f));

  // Outside the renderer's context, or without a base, nothing is touched.
  TestShadeContext other;
  other.out.c = Color(0.5f, 0.5f, 0.5f);
  wrapper->Shade(other);
  EXPECT_EQ(other.out.c, Color(0.5f, 0.5f, 0.5f));
  Ptr empty = newWrapper();
  update(*empty);
  // The earlier shading left red here, so the seed is written again before the wrapper without a
  // base is tried.
  context->out.c = Color(0.5f, 0.5f, 0.5f);
  empty->Shade(*context);
  EXPECT_EQ(context->out.c, Color(0.5f, 0.5f, 0.5f));
  // The context outlives this test's local records and wrapper, so its pointer is cleared before
  // they are destroyed.
  context->surfaceProperties = nullptr;
}

TEST_F(WrapperShade, ACameraHitOnAMatteShadesTheBaseInShadowMode) {
  shade(true, KUtils::rayFlagCamera);
  EXPECT_EQ(base->lastMode, SCMODE_SHADOW);
  // The shadow mode lasts only while the base shades; the caller gets its own mode back.
  EXPECT_EQ(context->mode, SCMODE_NORMAL);
  // Reflections and photons see the base as it is.
  shade(true, KUtils::rayFlagReflection);
  EXPECT_EQ(base->lastMode, SCMODE_NORMAL);
  // The camera flag is still set here, so the added bit alone must keep the base in normal mode.
  shade(true, KUtils::rayFlagCamera | 0x20);
  EXPECT_EQ(base->lastMode, SCMODE_NORMAL);
}

TEST_F(WrapperShade, AShadowRayIsBlockedByABaseThatIsNotTransparent) {
  shade(false, KUtils::rayFlagShadow, SCMODE_SHADOW);
  EXPECT_EQ(base->shades, 0);
  EXPECT_EQ(context->out.c, Color());
  EXPECT_EQ(context->out.t, Color());
  // Now the base is shaded and its transparency of 0.25 comes through unscaled, even with
  // causticsMult at 2.
  base->requirements = MTLREQ_TRANSP;
  wrapper->GetParamBlock(0)->SetValue(W::causticsMult, 0, 2.0f);
  shade(false, KUtils::rayFlagShadow, SCMODE_SHADOW);
  EXPECT_EQ(base->shades, 1);
  EXPECT_EQ(context->out.t, Color(0.25f, 0.25f, 0.25f));
}

TEST_F(WrapperShade, AMatteSeenFromAnotherMatteIsBlackAndOpaque) {
  KUtils::SurfaceProperties other;
  other.matteSurface = 1;
  // The parent context carries a matte record, which makes the spawned ray one that leaves a matte
  // surface. The wrapper's matte_noGIOnOtherMattes is on by default, and both conditions are
  // needed for the black result.
  context->surfaceProperties = &other;
  RayContext &child = spawn();
  KUtils::ShadeFragment fragment;
  child.channels = &fragment;
  // Starting from white, the zeros checked below can only come from the wrapper.
  child.resultTransparency = child.resultAlphaTransparency = materialstest::white;
  wrapper->GetParamBlock(0)->SetValue(W::matteSurface, 0, 1);
  update(*wrapper);
  child.out.c = child.out.t = Color(0.5f, 0.5f, 0.5f);
  // Cleared so that the nativeShading bit tested below must have been set by this Shade call.
  child.contextFlags = 0;
  wrapper->Shade(child);
  EXPECT_EQ(base->shades, 0);
  EXPECT_EQ(child.out.c, Color());
  EXPECT_EQ(child.out.t, Color());
  EXPECT_EQ(child.resultTransparency.r, 0.0f);
  EXPECT_EQ(child.resultAlphaTransparency.g, 0.0f);
  EXPECT_TRUE(child.contextFlags & RayContext::nativeShading);
  EXPECT_EQ(fragment.noAtmosphere, 1);
  // The fragment is a local, while the child context lives on until TearDown.
  child.channels = nullptr;

  // With the option off the base is shaded.
  wrapper->GetParamBlock(0)->SetValue(W::matte_noGIOnOtherMattes, 0, 0);
  update(*wrapper);
  wrapper->Shade(child);
  EXPECT_EQ(base->shades, 1);
  context->surfaceProperties = nullptr;
}

}  // namespace
