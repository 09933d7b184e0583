// The main material in scene files: its own chunks, a round trip through the host's scene file,
// the conversion of the oldest layout after loading, and cloning.
#include "materials/kelomtl.h"

#include "host/bitmaptex.h"
#include "host/classdirectory.h"
#include "host/coreinterface.h"
#include "host/iload.h"
#include "host/paramblock.h"
#include "host/remapdir.h"
#include "host/scene.h"
#include "host/scenefile.h"
#include "materials/kelomtldesc.h"
#include "materials/tests/kelomtltesting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace kelomtl;
using kelomtltest::newMaterial;
using kelomtltest::ProbeMap;

namespace {

// The bytes of a material's own data.
std::vector<uint8_t> savedData(KeloMtl &mtl, std::size_t capacity, IOResult &result) {
  // The capacity caps how many bytes the stream accepts, so a small one makes Save fail partway.
  // The bytes are returned even then, and only result tells a full save from a cut one.
  ISave isave(capacity);
  result = mtl.Save(&isave);
  return isave.bytes();
}

// Reads the saved data back chunk by chunk: the base's chunk 0x5431 with the name, then 0x1328
// with a four-byte 1, since a new material already has the current layout.
TEST(KeloMtlSave, WritesTheBaseThenTheLayoutSwitch) {
  auto mtl = newMaterial();
  mtl->SetName("glass");
  IOResult result;
  std::vector<uint8_t> bytes = savedData(*mtl, SIZE_MAX, result);
  EXPECT_EQ(result, IO_OK);
  ILoad iload(bytes.data(), bytes.size());
  ASSERT_EQ(iload.OpenChunk(), IO_OK);
  EXPECT_EQ(iload.CurChunkID(), 0x5431);
  std::string name;
  EXPECT_EQ(readText(&iload, name), IO_OK);
  EXPECT_EQ(name, "glass");
  iload.CloseChunk();
  ASSERT_EQ(iload.OpenChunk(), IO_OK);
  EXPECT_EQ(iload.CurChunkID(), 0x1328);
  EXPECT_EQ(iload.CurChunkLength(), 4u);
  int32_t converted = 0;
  EXPECT_EQ(readI32(&iload, converted), IO_OK);
  EXPECT_EQ(converted, 1);
  iload.CloseChunk();
  // The stream must end here: parameter blocks and maps are references and don't belong to the
  // material's own data.
  EXPECT_EQ(iload.OpenChunk(), IO_END);

  // A medium that takes fewer bytes fails the save, whichever chunk it cuts.
  for (std::size_t capacity = 0; capacity < bytes.size(); capacity += 5) {
    // Each capacity is below the full size, so at least one byte never fits. Steps of 5 land the
    // cut in different places, from an empty medium upwards.
    savedData(*mtl, capacity, result);
    EXPECT_EQ(result, IO_ERROR) << capacity;
  }
}

// Loads own data into a new material, as the scene file does; the conversion waits for the
// post-load callbacks.
struct Loaded {
  kelomtltest::MaterialPtr mtl = newMaterial();
  std::vector<uint8_t> bytes;
  // Kept after loading because it holds the callbacks that Load registered. Being declared after
  // the material and the bytes, it is also destroyed before them.
  std::unique_ptr<ILoad> iload;
  IOResult result = IO_OK;

  // Stops after Load without running the callbacks, so a test can look at the unconverted state,
  // change it, and then call runPostLoadCallbacks itself.
  explicit Loaded(std::vector<uint8_t> data) : bytes(std::move(data)) {
    iload = std::make_unique<ILoad>(bytes.data(), bytes.size());
    result = mtl->Load(iload.get());
  }
};

// Lets a test write its own byte layout, including ones that Save doesn't produce, such as a
// missing or shortened chunk.
std::vector<uint8_t> chunks(const std::function<void(ISave &)> &write) {
  ISave isave;
  write(isave);
  return isave.bytes();
}

TEST(KeloMtlLoad, ConvertsOnlyWhenALegacyBlockWasLoaded) {
  // Chunks of the six-block layout without the switch: nothing to convert.
  Loaded kept(chunks([](ISave &isave) {
    isave.BeginChunk(0x5431);
    writeText(&isave, "kept");
    isave.EndChunk();
  }));
  EXPECT_EQ(kept.result, IO_OK);
  EXPECT_EQ(kept.mtl->isConverted(), 0);
  // The 33 is a marker set between loading and the callbacks. It differs from the 16 that a legacy
  // block would bring, so its survival shows that the six blocks were left as they were.
  kept.mtl->GetParamBlockByID(basicBlockId)->SetValue(reflection_subdivs, 0, 33);
  kept.iload->runPostLoadCallbacks();
  // The callback sets the switch even though it had no legacy block to convert.
  EXPECT_EQ(kept.mtl->isConverted(), 1);
  EXPECT_EQ(kept.mtl->NumParamBlocks(), 6);
  EXPECT_EQ(kept.mtl->GetParamBlock(0)->GetInt(reflection_subdivs), 33);
  EXPECT_STREQ(kept.mtl->GetName(), "kept");
}

TEST(KeloMtlLoad, FailsOnACutShortLayoutSwitch) {
  Loaded cut(chunks([](ISave &isave) {
    isave.BeginChunk(0x5431);
    writeText(&isave, "cut");
    isave.EndChunk();
    isave.BeginChunk(0x1328);
    // Two bytes where the switch needs the four of an int32, so the read runs out inside the chunk
    // and Load has to report it.
    writeU16(&isave, 1);
    isave.EndChunk();
  }));
  EXPECT_EQ(cut.result, IO_ERROR);
  Loaded damaged(chunks([](ISave &isave) {
    isave.BeginChunk(0x5431);
    // The chunk holds just the number 1000 where a text is expected, with no characters behind it,
    // so reading the name must fail.
    writeU32(&isave, 1000);
    isave.EndChunk();
  }));
  EXPECT_EQ(damaged.result, IO_ERROR);
}

TEST(KeloMtlLoad, OldestLayoutAnswersItsOwnPartsUntilConverted) {
  Loaded old(chunks([](ISave &isave) { writeText(&isave, "old"); }));
  EXPECT_EQ(old.result, IO_OK);
  KeloMtl &mtl = *old.mtl;
  // The stream above carries only own data, so the legacy block is attached by hand. Its presence
  // at legacyRef makes the material answer with 14 subs and one block until the callbacks run.
  auto *legacy = CreateParameterBlock2(GetKeloMtlDesc()->GetParamBlockDescByID(legacyBlockId), &mtl);
  ASSERT_EQ(mtl.ReplaceReference(legacyRef, legacy), REF_SUCCEED);
  EXPECT_EQ(mtl.NumSubs(), 14);
  EXPECT_EQ(mtl.NumParamBlocks(), 1);
  EXPECT_EQ(mtl.GetParamBlock(0), legacy);
  EXPECT_EQ(mtl.SubAnim(0), legacy);
  EXPECT_EQ(mtl.SubAnimName(0), "Params");
  EXPECT_EQ(mtl.SubAnimName(9), "Translucency");
  EXPECT_EQ(mtl.SubAnimName(10), "<?}");
  EXPECT_EQ(mtl.SubNumToRefNum(0), 0);
  // Sub 0 is the block and the maps follow from sub 1, whose reference is 7. Sub 3 is therefore
  // reference 7 + (3 - 1) = 9.
  EXPECT_EQ(mtl.SubNumToRefNum(3), 9);
  EXPECT_EQ(mtl.GetParamBlockByID(legacyBlockId), legacy);
  EXPECT_EQ(legacy->GetInt(reflection_subdivs), 16);
  // The conversion clears legacyRef, so the legacy pointer must not be used after this call.
  old.iload->runPostLoadCallbacks();
  EXPECT_EQ(mtl.NumSubs(), 19);
  EXPECT_EQ(mtl.NumParamBlocks(), 6);
  EXPECT_EQ(mtl.GetReference(legacyRef), nullptr);
  EXPECT_EQ(mtl.GetParamBlock(0)->GetInt(reflection_subdivs), 16);
}

// A material of the oldest layout as that version wrote it: the host base without chunks, the
// legacy block at reference 0 and the first nine maps at references 7-15.
class OldLayoutMtl : public Mtl {
public:
  // The member initializer has nulled refs_ before this body runs, so ReplaceReference finds an
  // empty slot. The block gets this material as its owner.
  OldLayoutMtl() {
    ReplaceReference(legacyRef, CreateParameterBlock2(GetKeloMtlDesc()->GetParamBlockDescByID(legacyBlockId), this));
  }
  // Answers the real material's ID, so that loading a scene saved with this class creates a
  // KeloMtl from its data.
  Class_ID ClassID() override { return KeloMtlClassId; }
  void Shade(ShadeContext &) override {}
  int NumRefs() override { return refCount; }
  RefTargetHandle GetReference(int i) override { return refs_[i]; }
  void SetReference(int i, RefTargetHandle target) override { refs_[i] = target; }
  IParamBlock2 *legacy() { return static_cast<IParamBlock2 *>(refs_[legacyRef]); }

private:
  // References that the oldest layout didn't have stay null and are saved that way.
  RefTargetHandle refs_[refCount] = {};
};

class KeloMtlSceneFile : public ::testing::Test {
protected:
  // Loading creates objects by class ID, so both classes must be in the directory before a round
  // trip. They are added under the null module, which is what TearDown removes again.
  void SetUp() override {
    ClassDirectory &classes = GetCOREInterface()->GetDllDir().ClassDir();
    classes.AddClass(GetKeloMtlDesc(), nullptr);
    classes.AddClass(GetBitmapTexDesc(), nullptr);
  }
  void TearDown() override {
    GetCOREInterface()->GetDllDir().ClassDir().RemoveModuleClasses(nullptr);
    std::remove(path.c_str());
  }
  // Saves a scene whose one node has mtl, loads it back and answers the node's material.
  KeloMtl *roundTrip(Mtl *mtl) {
    // The scene is loaded over itself, so pointers into the saved scene, mtl included, shouldn't
    // be followed afterwards. The result is null if the node comes back with another kind of
    // material.
    scene.CreateObjectNode(nullptr, "node")->SetMtl(mtl);
    saveSceneFile(scene, path);
    loadSceneFile(scene, path);
    return dynamic_cast<KeloMtl *>(scene.GetINodeByName("node")->GetMtl());
  }

  HostScene scene;
  std::string path = ::testing::TempDir() + "kelomtl_scene.klscene";
};

TEST_F(KeloMtlSceneFile, KeepsValuesKeysAndMaps) {
  auto *mtl = new KeloMtl();
  IParamBlock2 *basic = mtl->GetParamBlock(0);
  basic->SetValue(reflection_subdivs, 0, 24);
  basic->SetValue(refraction_fogColor, 0, Color(0.2f, 0.4f, 0.6f));
  // With animation on, setting a value at time 1600 also leaves a key at 0 with the earlier value,
  // hence the two keys expected after loading.
  AnimateOn();
  basic->SetValue(reflection_glossiness, 1600, 0.5f);
  AnimateOff();
  mtl->GetParamBlock(1)->SetValue(brdf_type, 0, 2);
  auto *bitmap = static_cast<Texmap *>(GetBitmapTexDesc()->Create(FALSE));
  mtl->SetSubTexmap(diffuseSlot, bitmap);
  // Taken before the round trip, because the bitmap belongs to the scene that the load replaces.
  const Class_ID bitmapClass = bitmap->ClassID();
  mtl->GetParamBlock(3)->SetValue(mapMultiplierId(diffuseSlot), 0, 40.0f);
  mtl->GetParamBlock(5)->SetValue(refract_maxRate, 0, 3);

  KeloMtl *loaded = roundTrip(mtl);
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loaded, mtl);
  EXPECT_EQ(loaded->isConverted(), 1);
  IParamBlock2 *b = loaded->GetParamBlock(0);
  EXPECT_EQ(b->GetInt(reflection_subdivs), 24);
  EXPECT_EQ(b->GetColor(refraction_fogColor), Color(0.2f, 0.4f, 0.6f));
  EXPECT_EQ(b->NumKeys(reflection_glossiness), 2);
  // Halfway between the keys, 1.0 at time 0 and 0.5 at 1600: (1.0 + 0.5) / 2 = 0.75. This shows
  // that the keys were kept and not just one value.
  EXPECT_FLOAT_EQ(b->GetFloat(reflection_glossiness, 800), 0.75f);
  EXPECT_EQ(loaded->GetParamBlock(1)->GetInt(brdf_type), 2);
  EXPECT_FLOAT_EQ(loaded->GetParamBlock(3)->GetFloat(mapMultiplierId(diffuseSlot)), 40.0f);
  EXPECT_EQ(loaded->GetParamBlock(5)->GetInt(refract_maxRate), 3);
  Texmap *map = loaded->GetSubTexmap(diffuseSlot);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->ClassID(), bitmapClass);
  EXPECT_EQ(loaded->GetReference(mapRef(diffuseSlot)), map);
}

TEST_F(KeloMtlSceneFile, ConvertsTheOldestLayout) {
  auto *old = new OldLayoutMtl();
  IParamBlock2 *legacy = old->legacy();
  // These values sit together in the one legacy block but must end up in different new ones:
  // translucency_on in block 0, brdf_type in block 1 and option_traceDiffuseAndGlossy in block 2.
  legacy->SetValue(option_traceDiffuseAndGlossy, 0, 0);
  legacy->SetValue(translucency_on, 0, 1);
  legacy->SetValue(brdf_type, 0, 0);
  // Parameter 0 is one of the IDs that the new layout drops. A value set on it must not hinder the
  // conversion.
  legacy->SetValue(0, 0, 5.0f);
  AnimateOn();
  legacy->SetValue(reflection_glossiness, 1600, 0.5f);
  AnimateOff();
  auto *bitmap = static_cast<Texmap *>(GetBitmapTexDesc()->Create(FALSE));
  // Setting the map through the block also puts it in the material's own reference, here 15, the
  // last of the nine old maps. The next check confirms this before saving.
  ASSERT_TRUE(legacy->SetValue(texmapId(translucencySlot), 0, bitmap));
  EXPECT_EQ(old->GetReference(mapRef(translucencySlot)), bitmap);

  KeloMtl *loaded = roundTrip(old);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->isConverted(), 1);
  EXPECT_EQ(loaded->NumSubs(), 19);
  EXPECT_EQ(loaded->NumParamBlocks(), 6);
  EXPECT_EQ(loaded->GetReference(legacyRef), nullptr);
  IParamBlock2 *basic = loaded->GetParamBlock(0);
  EXPECT_EQ(basic->GetInt(reflection_subdivs), 16);
  EXPECT_EQ(basic->GetInt(refraction_subdivs), 16);
  EXPECT_EQ(basic->GetInt(translucency_on), 1);
  EXPECT_FLOAT_EQ(basic->GetFloat(translucency_thickness), 1e6f);
  EXPECT_FLOAT_EQ(basic->GetFloat(reflection_glossiness, 800), 0.75f);
  EXPECT_EQ(loaded->GetParamBlock(1)->GetInt(brdf_type), 0);
  EXPECT_EQ(loaded->GetParamBlock(2)->GetInt(option_traceDiffuseAndGlossy), 0);
  EXPECT_NE(loaded->GetSubTexmap(translucencySlot), nullptr);
  // A negative index means that the block doesn't know the ID, so none of the six blocks may have
  // taken over a dropped parameter.
  for (int b = 0; b < 6; ++b)
    for (ParamID dropped : {0, 16, 19, 27, 28, 33, 34, 35})
      EXPECT_LT(loaded->GetParamBlock(b)->IDtoIndex(dropped), 0) << dropped;
}

// A map that can be cloned.
class CloneableMap : public ProbeMap {
public:
  // BaseClone copies what the base classes hold; the new object alone would lack it.
  ReferenceTarget *Clone(RemapDir &remap) override {
    auto *copy = new CloneableMap();
    BaseClone(this, copy, remap);
    return copy;
  }
};

TEST(KeloMtlClone, RepointsTheReferencesThroughTheRemap) {
  auto mtl = newMaterial();
  mtl->SetName("original");
  mtl->GetParamBlock(0)->SetValue(reflection_subdivs, 0, 12);
  auto *map = new CloneableMap();
  mtl->SetSubTexmap(diffuseSlot, map);
  // The same map goes into two slots, so the clone must hold one shared copy and not two. The
  // remap directory makes this possible by remembering what was already cloned.
  mtl->SetSubTexmap(opacitySlot, map);
  RemapDir remap;
  kelomtltest::MaterialPtr copy(static_cast<KeloMtl *>(mtl->Clone(remap)));
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->GetName(), "original");
  EXPECT_EQ(copy->GetReference(legacyRef), nullptr);
  for (int b = 0; b < 6; ++b) {
    EXPECT_NE(copy->GetParamBlock(b), mtl->GetParamBlock(b));
    // A block still owned by the original would tie the copy to the wrong material.
    EXPECT_EQ(copy->GetParamBlock(b)->GetOwner(), copy.get());
  }
  EXPECT_EQ(copy->GetParamBlock(0)->GetInt(reflection_subdivs), 12);
  Texmap *copiedMap = copy->GetSubTexmap(diffuseSlot);
  ASSERT_NE(copiedMap, nullptr);
  EXPECT_NE(copiedMap, map);
  EXPECT_EQ(copy->GetSubTexmap(opacitySlot), copiedMap);
  // Block 3 refers to the map too, besides the material's own reference, and both must lead to the
  // copy.
  EXPECT_EQ(copy->GetParamBlock(3)->GetReferenceTarget(texmapId(diffuseSlot)), copiedMap);
}

}  // namespace
