// The renderer as the host sees it between renders: its class, blocks, sub-animatables,
// references and the settings of a new renderer.
#include "renderer/krender.h"

#include "host/inode.h"
#include "host/paramblock.h"
#include "host/stdmat.h"
#include "renderer/krendermodule.h"
#include "renderer/mtleditenvmap.h"
#include "rendertestsupport.h"
#include "sobrane/defaultkelovfb.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

using rendertest::RegisteredKernels;
using rendertest::TestKernel;
using rendertest::TestKernelDesc;

// Creates the renderer through its class description, as the host does, rather than with new. The
// caller owns the result and has to end it with DeleteThis.
KRender* newRenderer(BOOL loading = FALSE) {
  return static_cast<KRender*>(GetKRenderDesc()->Create(loading));
}

// Each test gets its own renderer, built before the test body and released after it. Objects local
// to a test are therefore gone by the time TearDown runs, so a test must not leave one linked.
class KRenderTest : public ::testing::Test {
protected:
  void TearDown() override { renderer->DeleteThis(); }

  KRender* renderer = newRenderer();
};

TEST(KRenderDesc, AnswersTheHostForTheRendererClass) {
  ClassDesc2* desc = GetKRenderDesc();
  EXPECT_EQ(desc->IsPublic(), 1);
  EXPECT_STREQ(desc->ClassName(), "Kelo Oxa 1.5 RC5");
  EXPECT_EQ(desc->SuperClassID(), RENDERER_CLASS_ID);
  // The host identifies a plug-in class by this pair of numbers and saves it in scene files, so
  // changing it would cut existing scenes off from the renderer.
  EXPECT_EQ(desc->ClassID(), Class_ID(0x73bab286, 0x77f8fd0c));
  EXPECT_EQ(desc->Category(), nullptr);
  EXPECT_STREQ(desc->InternalName(), "Kelo");

  KRender* renderer = newRenderer();
  std::string name;
  renderer->GetClassName(name);
  EXPECT_EQ(name, "Kelo Oxa 1.5 RC5");
  EXPECT_EQ(renderer->ClassID(), desc->ClassID());
  EXPECT_EQ(renderer->SuperClassID(), RENDERER_CLASS_ID);
  renderer->DeleteThis();
}

TEST_F(KRenderTest, ListsItsBlocksInTheHostsOrder) {
  // Position in this list is not the block id: position 2 holds block 12, for example. Blocks 3
  // and 8 are missing on purpose, which makes 19 entries for ids 1 to 21.
  const int order[] = {1, 2, 12, 4, 17, 5, 13, 18, 6, 10, 7, 9, 11, 14, 15, 16, 19, 20, 21};
  ASSERT_EQ(renderer->NumParamBlocks(), 19);
  for (int i = 0; i < 19; i++) {
    ASSERT_NE(renderer->GetParamBlock(i), nullptr) << i;
    EXPECT_EQ(renderer->GetParamBlock(i)->ID(), order[i]) << i;
  }
  EXPECT_EQ(renderer->GetParamBlock(19), nullptr);
  EXPECT_EQ(renderer->GetParamBlock(-1), nullptr);

  // Runs one id past either end, so 0 and 22 are checked along with the two ids that are not
  // listed.
  for (short id = 0; id <= 22; id++) {
    IParamBlock2* block = renderer->GetParamBlockByID(id);
    if (id < 1 || id > 21 || id == 3 || id == 8) {
      EXPECT_EQ(block, nullptr) << id;
      continue;
    }
    ASSERT_NE(block, nullptr) << id;
    EXPECT_EQ(block->ID(), id);
    // A block's reference slot is its id plus 2: block 1 sits in slot 3 and block 21 in slot 23.
    // Slots 0 to 2 hold other things, which gives the 24 references checked below.
    EXPECT_EQ(renderer->GetReference(id + 2), block) << id;
    EXPECT_EQ(block->GetOwner(), renderer);
  }
  // The two blocks withheld from the host's list still exist and can be reached through the
  // renderer's own accessor.
  EXPECT_EQ(renderer->getBlock(3)->ID(), 3);
  EXPECT_EQ(renderer->getBlock(8)->ID(), 8);
  EXPECT_EQ(renderer->NumRefs(), 24);
}

TEST_F(KRenderTest, NamesItsSubAnimatables) {
  const char* names[] = {"Image sampler (antialiasing)",
                         "Depth of field/Antialiasing filter",
                         "Indirect illumination (GI)",
                         "Irradiance map",
                         "Caustics",
                         "Environment",
                         "G-Buffer/Color mapping",
                         "Camera",
                         "System",
                         "QMC Sampler",
                         "Global photon map",
                         "Global switches",
                         "Override output settings",
                         "Default displacement",
                         "Quasi-Monte Carlo GI",
                         "Light cache",
                         "Fixed image sampler",
                         "Adaptive rQMC image sampler",
                         "Adaptive subdivision image sampler",
                         "GI environment texmap",
                         "Reflection/refraction environment texmap",
                         "Refraction environment texmap",
                         "Override mtl"};
  // Parallel to the first 19 names, so names[0] belongs to block 2 and names[6] to block 9. This
  // order differs from the host's block list: block 3 appears here, while 1 and 8 do not.
  const int blocks[] = {2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  ASSERT_EQ(renderer->NumSubs(), 23);
  for (int i = 0; i < 23; i++) EXPECT_EQ(renderer->SubAnimName(i), names[i]) << i;
  for (int i = 0; i < 19; i++) EXPECT_EQ(renderer->SubAnim(i), renderer->getBlock(blocks[i])) << i;
  // An index out of range still gets a name, the class's own, but no object.
  EXPECT_EQ(renderer->SubAnimName(23), "KRender");
  EXPECT_EQ(renderer->SubAnimName(-1), "KRender");
  EXPECT_EQ(renderer->SubAnim(23), nullptr);
  EXPECT_EQ(renderer->SubAnim(-1), nullptr);

  // The last four entries are maps and a material held as parameter values, not blocks, so they
  // are null until set.
  for (int i = 19; i < 23; i++) EXPECT_EQ(renderer->SubAnim(i), nullptr) << i;
  const ParamID maps[] = {settings::environment_gi_map, settings::environment_rr_map,
                          settings::environment_refract_map};
  for (int i = 0; i < 3; i++) {
    Texmap* map = new MtlEditEnvmap;
    // Sub-animatables 19 to 21 follow the parameters' current values: once a map is set in the
    // environment block, it appears at its index with no further step.
    renderer->getBlock(environmentBlockId)->SetValue(maps[i], 0, map);
    EXPECT_EQ(renderer->SubAnim(19 + i), map) << i;
  }
  Mtl* mtl = new StdMat2;
  renderer->getBlock(globalSwitchesBlockId)->SetValue(settings::options_overrideMtl_mtl, 0, mtl);
  EXPECT_EQ(renderer->SubAnim(22), mtl);
}

TEST_F(KRenderTest, AnswersTheHostsRendererIdsWithItself) {
  // Two different ids both lead back to the renderer object, while an id it does not know gives
  // null.
  EXPECT_EQ(renderer->GetInterface(ULONG(0x02F96F73)), renderer);
  EXPECT_EQ(renderer->GetInterface(ULONG(0x66B073EA)), renderer);
  EXPECT_EQ(renderer->GetInterface(ULONG(0x12345678)), nullptr);
}

TEST_F(KRenderTest, ReferenceOneTakesOnlyFilterKernels) {
  TestKernel* kernel = new TestKernel;
  ASSERT_EQ(renderer->ReplaceReference(KRender::filterKernelRef, kernel), REF_SUCCEED);
  EXPECT_EQ(renderer->getFilterKernel(), kernel);

  MtlEditEnvmap notAKernel;
  // Setting the slot directly with the wrong kind of object keeps the kernel it already had. The
  // view node and block slots, tested below, become empty instead.
  renderer->SetReference(KRender::filterKernelRef, &notAKernel);
  EXPECT_EQ(renderer->GetReference(KRender::filterKernelRef), kernel);

  renderer->ReplaceReference(KRender::filterKernelRef, nullptr);
  EXPECT_EQ(renderer->getFilterKernel(), nullptr);

  // Slot 0 takes any object. It is emptied again because the map is a local that is destroyed
  // before the fixture releases the renderer.
  renderer->SetReference(0, &notAKernel);
  EXPECT_EQ(renderer->GetReference(0), &notAKernel);
  renderer->SetReference(0, nullptr);
}

// A damaged scene file may name any object for any slot: the reader asks before it links one, and
// a slot set to another kind of object directly holds no object of the wrong type.
TEST_F(KRenderTest, SlotsTakeOnlyTheirKindOfObject) {
  TestKernel kernel;
  MtlEditEnvmap notAKernel;
  INode node;
  IParamBlock2* block = renderer->getBlock(qmcGIBlockId);
  const int blockSlot = settingsBlockRef(qmcGIBlockId);
  // Pairs accepted and refused objects for each kind of slot. AcceptsReference only answers the
  // question and links nothing, so the same locals can be offered repeatedly.
  const struct {
    int slot;
    ReferenceTarget* target;
    bool accepted;
  } cases[] = {{KRender::filterKernelRef, &kernel, true},  {KRender::filterKernelRef, &notAKernel, false},
               {KRender::filterKernelRef, block, false},   {KRender::viewNodeRef, &node, true},
               {KRender::viewNodeRef, block, false},       {KRender::viewNodeRef, &kernel, false},
               {blockSlot, block, true},                   {blockSlot, &notAKernel, false},
               {blockSlot, &node, false},                  {0, &notAKernel, true}};
  for (size_t k = 0; k < std::size(cases); k++)
    EXPECT_EQ(renderer->AcceptsReference(cases[k].slot, cases[k].target), cases[k].accepted) << "case " << k;

  // Bypasses the question above. The slot ends up empty, so code reading the view node never gets
  // a block in its place.
  renderer->SetReference(KRender::viewNodeRef, block);
  EXPECT_EQ(renderer->GetReference(KRender::viewNodeRef), nullptr);
  renderer->SetReference(blockSlot, &notAKernel);
  EXPECT_EQ(renderer->getBlock(qmcGIBlockId), nullptr);
  // The local pointer is what makes this possible, as the slot no longer holds the block. Putting
  // it back leaves the renderer complete for its release.
  renderer->SetReference(blockSlot, block);
  EXPECT_EQ(renderer->getBlock(qmcGIBlockId), block);
}

TEST_F(KRenderTest, SettingTheLightCacheBlockMarksItSeen) {
  // A new renderer already has its light cache block, but creating it does not count as seen.
  EXPECT_EQ(renderer->getLightCacheBlockSeen(), 0);
  IParamBlock2* lightCache = renderer->getBlock(lightCacheBlockId);
  // Slot 19 is block 17, the neighbour of the light cache in slot 20. Setting it must not raise
  // the mark, which shows that the mark depends on the slot. Both slots get back the block they
  // already held, so the renderer is otherwise unchanged.
  renderer->SetReference(19, renderer->getBlock(qmcGIBlockId));
  EXPECT_EQ(renderer->getLightCacheBlockSeen(), 0);
  renderer->SetReference(20, lightCache);
  EXPECT_EQ(renderer->getLightCacheBlockSeen(), 1);
}

TEST_F(KRenderTest, ANewRendererHoldsTheBlockDefaultsButThreeIrradianceSettings) {
  // Walks the published parameter descriptions instead of a hand-written list, so a parameter
  // added later is checked without changing this test.
  for (int b = 0; b < GetKRenderDesc()->NumParamBlockDescs(); b++) {
    ParamBlockDesc2* desc = GetKRenderDesc()->GetParamBlockDesc(b);
    IParamBlock2* block = renderer->getBlock(desc->ID);
    for (int i = 0; i < desc->Count(); i++) {
      const ParamDef& def = desc->paramDefAt(i);
      // These three differ from their described defaults in a new renderer and are checked by
      // value after the loop.
      if (desc->ID == irradianceMapBlockId && (def.ID == settings::gi_irradmap_colorThreshold ||
                                               def.ID == settings::gi_irradmap_normalThreshold ||
                                               def.ID == settings::gi_irradmap_preset))
        continue;
      // Adds the block and parameter ids to any failure below, which would otherwise not say which
      // parameter it concerns.
      SCOPED_TRACE("block " + std::to_string(desc->ID) + ", parameter " + std::to_string(def.ID));
      switch (def.type) {
        case TYPE_INT:
        case TYPE_BOOL:
          EXPECT_EQ(block->GetInt(def.ID), def.def.i);
          break;
        case TYPE_FLOAT:
        case TYPE_WORLD:
        case TYPE_ANGLE:
          // A transient float reads as 0 whatever default its description gives, so the expected
          // value depends on the flag.
          EXPECT_EQ(block->GetFloat(def.ID), (def.flags & P_TRANSIENT) ? 0.0f : def.def.f);
          break;
        case TYPE_RGBA:
          EXPECT_EQ(block->GetPoint3(def.ID), def.def.p);
          break;
        case TYPE_STRING:
        case TYPE_FILENAME:
          // A string with no default reads back as an empty string, not as null.
          EXPECT_STREQ(block->GetStr(def.ID), def.def.s ? def.def.s : "");
          break;
        default:
          // The remaining types hold objects, such as maps or materials, and a new renderer has
          // none.
          EXPECT_EQ(block->GetReferenceTarget(def.ID), nullptr);
          break;
      }
    }
  }
  IParamBlock2* irradiance = renderer->getBlock(irradianceMapBlockId);
  EXPECT_FLOAT_EQ(irradiance->GetFloat(settings::gi_irradmap_colorThreshold), 0.3f);
  EXPECT_FLOAT_EQ(irradiance->GetFloat(settings::gi_irradmap_normalThreshold), 0.1f);
  EXPECT_EQ(irradiance->GetInt(settings::gi_irradmap_preset), 5);

  // Written out as numbers because the loop compares the blocks with their own descriptions: a
  // default changed by accident in a description would pass there and fail here.
  EXPECT_EQ(renderer->getBlock(imageSamplerBlockId)->GetInt(settings::imageSampler_type), 2);
  IParamBlock2* system = renderer->getBlock(systemBlockId);
  EXPECT_EQ(system->GetInt(settings::system_region_x), 64);
  EXPECT_EQ(system->GetInt(settings::system_region_y), 64);
  EXPECT_EQ(system->GetInt(settings::system_raycaster_maxLevels), 60);
  EXPECT_EQ(system->GetFloat(settings::system_raycaster_faceLevelCoeff), 2.0f);
  EXPECT_EQ(system->GetInt(settings::system_raycaster_memLimit), 400);
  EXPECT_EQ(renderer->getBlock(frameBufferBlockId)->GetInt(settings::output_width), 640);
  EXPECT_EQ(renderer->getBlock(frameBufferBlockId)->GetInt(settings::output_height), 480);
  EXPECT_EQ(renderer->getBlock(environmentBlockId)->GetColor(settings::environment_gi_color),
            Color(0.8f, 0.9f, 1.0f));
}

TEST_F(KRenderTest, OwnsTwoFrameBufferWindowsAThreadPoolAndAnEmptyExcludeList) {
  auto* main = dynamic_cast<KUtils::DefaultKeloVFB*>(renderer->getVFB());
  auto* mtlEdit = dynamic_cast<KUtils::DefaultKeloVFB*>(renderer->getMtlEditVFB());
  // dynamic_cast gives null when the window is missing or of another class, so these checks have
  // to come before getWhich is called.
  ASSERT_NE(main, nullptr);
  ASSERT_NE(mtlEdit, nullptr);
  EXPECT_EQ(main->getWhich(), 0);
  EXPECT_EQ(mtlEdit->getWhich(), 1);
  EXPECT_NE(renderer->getThreadManager(), nullptr);
  ExclList& excludes = renderer->getOverrideExcludes();
  EXPECT_EQ(excludes.Count(), 0);
  // Without this flag the list names what to leave out, so an empty one leaves out nothing. With
  // it set, an empty list would include nothing at all.
  EXPECT_FALSE(excludes.TestFlag(NT_INCLUDE));
  EXPECT_TRUE(excludes.TestFlag(NT_AFFECT_ILLUM));
  EXPECT_TRUE(excludes.TestFlag(NT_AFFECT_SHADOWCAST));
}

TEST(KRenderKernel, TakesTheFirstPublicFilterKernelOfTheHost) {
  // Created before any kernel is registered, to cover a host that has none: no filter is chosen
  // and the size shown is 0.
  KRender* without = newRenderer();
  EXPECT_EQ(without->getFilterKernel(), nullptr);
  EXPECT_EQ(without->getBlock(imageSamplerBlockId)->GetFloat(settings::filter_size), 0.0f);
  without->DeleteThis();

  // The order tests the choice: the first entry is not public and must be passed over, and the
  // third is public too but comes after the one expected.
  TestKernelDesc hidden(false, true), shown(true, false), later(true, true);
  // Registration has to precede the creation of the renderer, because the kernel is picked while
  // the renderer is being built.
  RegisteredKernels kernels({&hidden, &shown, &later});
  KRender* renderer = newRenderer();
  ASSERT_NE(renderer->getFilterKernel(), nullptr);
  // Compares class ids because the renderer holds a kernel object, while the test only has its
  // description.
  EXPECT_EQ(renderer->getFilterKernel()->ClassID(), shown.ClassID());
  // The size shown is twice the kernel's own, 0.75.
  EXPECT_EQ(renderer->getBlock(imageSamplerBlockId)->GetFloat(settings::filter_size), 1.5f);
  // Released while the kernel descriptions, locals of this test, still exist.
  renderer->DeleteThis();
}

}  // namespace
