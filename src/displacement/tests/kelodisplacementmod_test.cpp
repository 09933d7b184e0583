// The displacement modifier as the host meets it: from quilmar's class table after loading the
// module, with its rollout on the command panel and its references in a saved scene.
#include "displacement/kelodisplacementmod.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/bitmaptex.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/derivedobject.h"
#include "host/dlldir.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/paramblock.h"
#include "host/remapdir.h"
#include "host/scene.h"
#include "host/scenefile.h"
#include "host/triobject.h"

namespace {

// A map that counts the render calls it gets, with sub-maps of its own; order records the visits
// of all maps of a test.
class CountingMap : public Texmap {
public:
  // Points to a list outside the map, so several maps append to the same one. It has to be set
  // before LoadMapFiles or Update runs, since both write through it.
  std::vector<std::string>* order = nullptr;
  std::string name;
  std::vector<CountingMap*> subs;  // owned, as a map owns its sub-maps
  Interval validity = FOREVER;
  int renderBegins = 0, renderEnds = 0;

  // Frees the sub-maps together with their parent. A map may therefore stand in one subs list
  // only, and a test that puts it there must not delete it itself.
  ~CountingMap() override {
    for (CountingMap* sub : subs) sub->DeleteThis();
  }

  AColor EvalColor(ShadeContext&) override { return AColor(0.5f, 0.5f, 0.5f, 1.0f); }
  int NumSubTexmaps() override { return static_cast<int>(subs.size()); }
  Texmap* GetSubTexmap(int i) override { return subs[static_cast<size_t>(i)]; }
  Interval Validity(TimeValue) override { return validity; }
  int LoadMapFiles(TimeValue) override {
    order->push_back("load " + name);
    return 1;
  }
  void Update(TimeValue, Interval&) override { order->push_back("update " + name); }
  int RenderBegin(TimeValue, ULONG) override {
    renderBegins++;
    return 1;
  }
  int RenderEnd(TimeValue) override {
    renderEnds++;
    return 1;
  }
};

struct ParamRow {
  ParamID id;
  const char* name;
  const char* localName;
  ParamType2 type;
  // One float column serves all types, and the test casts back to int for the integer rows. The
  // largest bound, 1000000000, is 1953125 * 512 and so passes through a float exactly.
  float def;
  float low, high;  // equal when the parameter has no range
};

// The block in its order, with the defaults and ranges of the modifier's documentation.
const ParamRow paramRows[] = {
    {0, "amount", "amount", TYPE_WORLD, 1.0f, -1000000.0f, 1000000.0f},
    {1, "resolution", "resolution", TYPE_INT, 512, 1, 16384},
    {2, "texmap", "texmap", TYPE_TEXMAP, 0, 0, 0},
    {3, "precision", "precision", TYPE_INT, 8, 1, 100},
    {4, "tightBounds", "tightBounds", TYPE_BOOL, 1, 0, 0},
    {5, "shift", "shift", TYPE_WORLD, 0.0f, -1000000.0f, 1000000.0f},
    {6, "useAverage", "useAverage", TYPE_BOOL, 0, 0, 0},
    {7, "texmapChannel", "texmap_channel", TYPE_INT, 1, 1, 100},
    {8, "waterLevelOn", "waterLevel_on", TYPE_BOOL, 0, 0, 0},
    {9, "waterLevelValue", "waterLevel_value", TYPE_WORLD, 0.0f, -1000000.0f, 1000000.0f},
    {10, "filterMap", "filterMap", TYPE_BOOL, 1, 0, 0},
    {12, "maxSubdivs", "maxSubdivs", TYPE_INT, 256, 1, 512},
    {13, "useObjectMtl", "useObjectMtl", TYPE_BOOL, 0, 0, 0},
    {14, "acceleration", "notUsed", TYPE_INT, 2, 0, 2},
    {15, "cacheSize", "notUsed", TYPE_INT, 5000, 100, 1000000000},
    {16, "precalcLevel", "notUsed", TYPE_INT, 3, 0, 16384},
    {11, "type", "type", TYPE_INT, 1, 0, 2},
    {17, "keepContinuity", "keepContinuity", TYPE_BOOL, 0, 0, 0},
    {18, "edgeThresh", "edgeThresh", TYPE_FLOAT, 0.05f, 0.001f, 0.5f},
    {19, "minSubdivs", "minSubdivs", TYPE_INT, 8, 1, 16384},
    {20, "edgeLength", "edgeLength", TYPE_FLOAT, 4.0f, 0.000001f, 1000000.0f},
    {21, "tightBounds3d", "tightBounds3d", TYPE_BOOL, 1, 0, 0},
    {22, "viewDependent", "viewDependent", TYPE_BOOL, 1, 0, 0},
    {23, "relativeToBBox", "relativeToBBox", TYPE_BOOL, 0, 0, 0},
    {24, "filterBlur", "filterBlur", TYPE_FLOAT, 0.001f, 0.0f, 1000000.0f},
};

// Loads the module for each test, creates one modifier through its class descriptor and holds it
// by a reference. Tests reach the parameters through block() and put maps in with setMap(), so
// changes take the parameter block's route to the modifier.
class DisplacementModPlugin : public ::testing::Test {
protected:
  DllDir& dlls() { return GetCOREInterface()->GetDllDir(); }
  void SetUp() override {
    ASSERT_TRUE(dlls().LoadDll((std::string(KELO_TEST_PLUGIN_DIR) + "/libquilmar.so").c_str()));
    desc = dlls().ClassDir().FindClass(OSM_CLASS_ID, keloDisplacementModClassId);
    ASSERT_NE(desc, nullptr);
    mod = static_cast<KeloDisplacementMod*>(static_cast<Modifier*>(desc->Create(FALSE)));
    holder.ReplaceReference(0, mod);
  }
  void TearDown() override {
    // The reference goes before the module does: the modifier's class comes from the loaded
    // library, whose code must still be mapped while the modifier is released.
    holder.DeleteAllRefs();
    dlls().UnloadAllDlls();
  }
  IParamBlock2& block() { return *mod->GetParamBlock(0); }
  std::string localName(int id) {
    // The empty start value is what comes back if the module has no string for the id, so a
    // missing resource shows up as a failed comparison and not as stray bytes.
    char text[64] = "";
    LoadStringA(desc->HInstance(), static_cast<UINT>(id), text, sizeof text);
    return text;
  }
  void setMap(CountingMap* map) { block().SetValue(dm_texmap, 0, map); }

  // Keeps the modifier referenced, as a node's stack would.
  class Holder : public ReferenceMaker {
  public:
    RefTargetHandle ref = nullptr;
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return ref; }
    void SetReference(int, RefTargetHandle target) override { ref = target; }
  } holder;
  ClassDesc2* desc = nullptr;
  KeloDisplacementMod* mod = nullptr;
  std::vector<std::string> order;
};

TEST_F(DisplacementModPlugin, HasItsIdentityInTheClassTable) {
  const DllDesc& quilmar = dlls()[dlls().Count() - 1];
  // The module loaded last is the final entry of the directory, and index 6 is its seventh class.
  // Finding the same descriptor here and through FindClass ties the class's position to its ids.
  EXPECT_EQ(quilmar[6], desc);
  EXPECT_STREQ(desc->ClassName(), "KeloDisplacementMod");
  EXPECT_STREQ(desc->InternalName(), "KeloDisplacementMod");
  EXPECT_STREQ(desc->Category(), "");
  EXPECT_EQ(desc->SuperClassID(), 0x810u);
  EXPECT_EQ(desc->IsPublic(), 1);
  std::string name;
  mod->GetClassName(name);
  EXPECT_EQ(name, "KeloDisplacementMod");
  EXPECT_EQ(mod->GetObjectName(), "KeloDisplacementMod");
  EXPECT_EQ(mod->ClassID(), Class_ID(0x765f3fe6, 0x15716c20));
  EXPECT_EQ(mod->SuperClassID(), 0x810u);
  EXPECT_EQ(mod->ChannelsUsed(), 3u);
  EXPECT_EQ(mod->ChannelsChanged(), 2u);
  EXPECT_EQ(mod->InputType(), defObjectClassID);
  EXPECT_STREQ(block().GetDesc()->int_name, "KeloDisplacementMod");
}

TEST_F(DisplacementModPlugin, BlockHoldsTheParametersInOrder) {
  ASSERT_EQ(block().NumParams(), 25);
  for (int i = 0; i < 25; i++) {
    const ParamRow& row = paramRows[i];
    // Position and id are separate. They agree up to 10, then index 11 holds id 12 and index 16
    // holds id 11, and from 17 on they agree again. Code that walks the block by index has to go
    // through IndextoID before it asks for a value by id.
    ASSERT_EQ(block().IndextoID(i), row.id) << i;
    const ParamDef& def = *block().GetParamDef(row.id);
    EXPECT_STREQ(def.int_name, row.name);
    EXPECT_EQ(localName(def.local_name), row.localName) << row.name;
    EXPECT_EQ(def.type, row.type) << row.name;
    // Only the world-unit parameters amount, shift and waterLevelValue carry the animatable flag;
    // the plain floats such as edgeLength do not.
    EXPECT_EQ((def.flags & P_ANIMATABLE) != 0, row.type == TYPE_WORLD) << row.name;
    if (row.type == TYPE_FLOAT || row.type == TYPE_WORLD) {
      EXPECT_FLOAT_EQ(block().GetFloat(row.id), row.def) << row.name;
      EXPECT_FLOAT_EQ(def.range_low.f, row.low) << row.name;
      EXPECT_FLOAT_EQ(def.range_high.f, row.high) << row.name;
    } else if (row.type != TYPE_TEXMAP) {
      EXPECT_EQ(block().GetInt(row.id), static_cast<int>(row.def)) << row.name;
      if (row.low != row.high) {
        EXPECT_EQ(def.range_low.i, static_cast<int>(row.low)) << row.name;
        EXPECT_EQ(def.range_high.i, static_cast<int>(row.high)) << row.name;
      }
    }
  }
  EXPECT_EQ(block().GetReferenceTarget(dm_texmap), nullptr);
}

TEST_F(DisplacementModPlugin, ReferencesSubAnimsAndClone) {
  auto* map = new CountingMap;
  map->order = &order;
  setMap(map);
  EXPECT_EQ(mod->NumRefs(), 2);
  EXPECT_EQ(mod->GetReference(0), &block());
  EXPECT_EQ(mod->GetReference(1), map);
  EXPECT_EQ(mod->GetReference(2), nullptr);
  EXPECT_EQ(mod->getTexmap(), map);
  EXPECT_EQ(mod->NumSubs(), 2);
  EXPECT_EQ(mod->SubAnim(0), &block());
  EXPECT_EQ(mod->SubAnimName(0), "Parameters");
  EXPECT_EQ(mod->SubAnimName(1), "Texmap");
  EXPECT_EQ(mod->SubAnimName(2), "");

  block().SetValue(dm_amount, 0, 2.5f);
  RemapDir remap;
  auto* copy = static_cast<KeloDisplacementMod*>(static_cast<Modifier*>(static_cast<ReferenceTarget*>(mod->Clone(remap))));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->GetParamBlock(0), &block());
  EXPECT_FLOAT_EQ(copy->GetParamBlock(0)->GetFloat(dm_amount), 2.5f);
  EXPECT_EQ(copy->GetReference(1), nullptr);  // the counting map cannot be copied
  // Nothing holds a reference to the clone, so the test deletes it itself. The fixture's own
  // modifier is released by TearDown instead.
  copy->DeleteThis();
}

TEST_F(DisplacementModPlugin, TheMapSlotTakesOnlyAMap) {
  TriObject object;
  // The object lives on the stack and is gone before TearDown releases the modifier, so a slot
  // that kept it would point at a dead object.
  mod->SetReference(KeloDisplacementMod::texmapRef, &object);
  EXPECT_EQ(mod->GetReference(KeloDisplacementMod::texmapRef), nullptr);
  EXPECT_EQ(mod->getTexmap(), nullptr);
}

TEST_F(DisplacementModPlugin, SceneKeepsBlockAndMap) {
  const std::string file = (std::filesystem::temp_directory_path() / "displacementmod_test.klscene").string();
  // The host's own map class, as the host program registers it.
  dlls().ClassDir().AddClass(GetBitmapTexDesc(), nullptr);
  {
    // The inner scope ends the first scene before the file is read, so what the second scene holds
    // can have come from the file alone.
    HostScene scene;
    INode* node = scene.CreateObjectNode(new IDerivedObject(new TriObject), "displaced");
    auto* saved = static_cast<KeloDisplacementMod*>(static_cast<Modifier*>(desc->Create(FALSE)));
    // Each value differs from its default (type 1, shift 0, no map), since a block newly made with
    // defaults would otherwise pass for a loaded one.
    saved->GetParamBlock(0)->SetValue(dm_type, 0, 2);
    saved->GetParamBlock(0)->SetValue(dm_shift, 0, 0.75f);
    saved->GetParamBlock(0)->SetValue(dm_texmap, 0, static_cast<ReferenceTarget*>(new BitmapTex));
    static_cast<IDerivedObject*>(node->GetObjectRef())->AddModifier(saved);
    saveSceneFile(scene, file);
  }
  // Local to the test body, so the scene and what it owns are gone before TearDown unloads the
  // module.
  HostScene scene;
  loadSceneFile(scene, file);
  INode* node = scene.GetINodeByName("displaced");
  ASSERT_NE(node, nullptr);
  auto* derived = static_cast<IDerivedObject*>(node->GetObjectRef());
  ASSERT_EQ(derived->NumModifiers(), 1);
  Modifier* loaded = derived->GetModifier(0);
  ASSERT_EQ(loaded->ClassID(), keloDisplacementModClassId);
  EXPECT_EQ(loaded->GetParamBlock(0)->GetInt(dm_type), 2);
  EXPECT_FLOAT_EQ(loaded->GetParamBlock(0)->GetFloat(dm_shift), 0.75f);
  ReferenceTarget* map = loaded->GetParamBlock(0)->GetReferenceTarget(dm_texmap);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->ClassID(), bmTexClassID);
  EXPECT_EQ(loaded->GetReference(1), map);
  std::filesystem::remove(file);
}

TEST_F(DisplacementModPlugin, RenderCallsReachEveryMapDepthFirst) {
  auto* top = new CountingMap;
  auto* a = new CountingMap;
  auto* b = new CountingMap;
  auto* c = new CountingMap;
  for (auto [map, name] : {std::pair{top, "top"}, {a, "a"}, {b, "b"}, {c, "c"}}) {
    map->order = &order;
    map->name = name;
  }
  // The tree is top with children a and c, and b under a. Visiting a parent first and finishing
  // each branch before the next gives top, a, b, c; a breadth-first walk would give top, a, c, b.
  top->subs = {a, c};
  a->subs = {b};
  setMap(top);
  // Set after setMap and without a notification, so the modifier learns of this interval only by
  // asking the map, which RenderBegin does.
  top->validity = Interval(-100, 500);
  EXPECT_EQ(mod->RenderBegin(0), 1);
  EXPECT_EQ(mod->RenderEnd(0), 1);
  for (CountingMap* map : {top, a, b, c}) {
    EXPECT_EQ(map->renderBegins, 1) << map->name;
    EXPECT_EQ(map->renderEnds, 1) << map->name;
  }
  // RenderBegin takes the kept validity, loading nothing; every update takes it again.
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(mod->getKeptValidity(), Interval(-100, 500));
  EXPECT_EQ(mod->LocalValidity(0), Interval(-100, 500));
  top->validity = Interval(0, 200);
  mod->updateForRender(0, 0);
  EXPECT_EQ(order, (std::vector<std::string>{"load top", "update top", "load a", "update a", "load b", "update b",
                                             "load c", "update c"}));
  EXPECT_EQ(mod->getKeptValidity(), Interval(0, 200));
  EXPECT_EQ(mod->LocalValidity(0), Interval(0, 200));
  // A change of the map empties the kept validity; the local validity follows.
  top->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  EXPECT_TRUE(mod->getKeptValidity().Empty());
  // Refills the kept validity first, since invalidate() on one already empty would prove nothing.
  mod->updateForRender(0, 0);
  mod->invalidate();
  EXPECT_TRUE(mod->getKeptValidity().Empty());
  // Without a map the kept validity starts from FOREVER.
  setMap(nullptr);
  mod->updateForRender(0, 0);
  EXPECT_TRUE(mod->getKeptValidity().IsInfinite());
  EXPECT_EQ(mod->getMapChannel(), 1);
  EXPECT_EQ(mod->getType(), 1);
  EXPECT_FLOAT_EQ(mod->getAmount(0), 1.0f);
}

// The rollout's controls by dialog id: whether each is enabled.
bool enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }

struct RolloutCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must differ from the labels of the other cases.
  const char* label;
  int type, useObjectMtl, keepContinuity, waterLevelOn, viewDependent, filterMap;
  bool group2d, group3d, texmap, edgeThresh, waterLevel, pixelsShown, filterBlur;
};

// googletest prints a case's label through this when a test fails; without it the struct would
// appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const RolloutCase& c) { return out << c.label; }

class Rollout : public DisplacementModPlugin, public ::testing::WithParamInterface<RolloutCase> {};

// Control ids: 1073/228 the 2D group and resolution edit, 1072/237 the 3D group and edge-length
// edit, 866/288/909 the map button, channel edit and filter check box, 1087/274 the shift label
// and edit, 1091/246 the edge threshold label and edit, 304 the water level edit, 1404 "pixels",
// 1092/289 the filter blur label and edit.
TEST_P(Rollout, EnablesWhatTheTypeAndSwitchesUse) {
  const RolloutCase& c = GetParam();
  // The parameter map and its window exist between BeginEditParams and EndEditParams, so the page
  // has to be fetched after this call and not used after the closing one.
  mod->BeginEditParams(GetCOREInterface(), 0, nullptr);
  IParamMap2* map = desc->GetParamMap(block().GetDesc());
  ASSERT_NE(map, nullptr);
  HWND page = map->GetHWnd();
  // Each change goes through the block, as the rollout's own controls would.
  block().SetValue(dm_useObjectMtl, 0, c.useObjectMtl);
  block().SetValue(dm_keepContinuity, 0, c.keepContinuity);
  block().SetValue(dm_waterLevelOn, 0, c.waterLevelOn);
  block().SetValue(dm_viewDependent, 0, c.viewDependent);
  block().SetValue(dm_filterMap, 0, c.filterMap);
  block().SetValue(dm_type, 0, c.type);
  for (int id : {1073, 228, 247, 258, 868, 1079, 1403}) EXPECT_EQ(enabled(page, id), c.group2d) << id;
  for (int id : {1072, 237, 233, 235, 1074, 1090, 1076, 1093, 1085, 1081}) EXPECT_EQ(enabled(page, id), c.group3d) << id;
  // The effect of useObjectMtl depends on the type: ObjectMaterial (type 1) loses the map
  // controls, while Landscape (type 0) keeps them with the same switch on. The edge threshold
  // below differs in the same way, staying disabled in Landscape although keepContinuity is on.
  for (int id : {866, 288, 909, 1088, 1089}) EXPECT_EQ(enabled(page, id), c.texmap) << id;
  for (int id : {1087, 274}) EXPECT_TRUE(enabled(page, id)) << id;
  for (int id : {1091, 246}) EXPECT_EQ(enabled(page, id), c.edgeThresh) << id;
  EXPECT_EQ(enabled(page, 304), c.waterLevel);
  // The word is hidden rather than disabled, and it follows viewDependent even in the Landscape
  // case, where the 3D group is off.
  EXPECT_EQ(IsWindowVisible(GetDlgItem(page, 1404)) != FALSE, c.pixelsShown);
  for (int id : {1092, 289}) EXPECT_EQ(enabled(page, id), c.filterBlur) << id;
  mod->EndEditParams(GetCOREInterface(), 0, nullptr);
  // Closing must remove the map from the descriptor; otherwise a later lookup would find the
  // window of a closed rollout.
  EXPECT_EQ(desc->GetParamMap(block().GetDesc()), nullptr);
}

// After the label come the six inputs in the order type, useObjectMtl, keepContinuity,
// waterLevelOn, viewDependent, filterMap, then the seven expected flags. Between them the cases
// use all three types and set each switch both on and off.
INSTANTIATE_TEST_SUITE_P(
    KeloDisplacementMod, Rollout,
    ::testing::Values(
        RolloutCase{"Landscape", 0, 1, 1, 0, 1, 1, true, false, true, false, false, true, true},
        RolloutCase{"Mapping3d", 1, 0, 0, 1, 0, 1, false, true, true, false, true, false, true},
        RolloutCase{"ObjectMaterial", 1, 1, 1, 0, 1, 0, false, true, false, true, false, true, false},
        RolloutCase{"Subdivision", 2, 0, 1, 1, 1, 0, false, true, true, true, true, true, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DisplacementModPlugin, OpeningTheRolloutShowsTheNewModifiersState) {
  // No value is set after opening, so the states below come from the rollout's own first refresh.
  // They follow from the defaults: type 1 gives the 3D group, and viewDependent 1 shows the pixels
  // label.
  mod->BeginEditParams(GetCOREInterface(), 0, nullptr);
  HWND page = desc->GetParamMap(block().GetDesc())->GetHWnd();
  EXPECT_FALSE(enabled(page, 1073));
  EXPECT_TRUE(enabled(page, 1072));
  EXPECT_FALSE(enabled(page, 1091));  // keepContinuity off
  EXPECT_FALSE(enabled(page, 304));   // water level off
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, 1404)));
  EXPECT_EQ(SendDlgItemMessageA(page, 1070, BM_GETCHECK, 0, 0), BST_CHECKED);
  mod->EndEditParams(GetCOREInterface(), 0, nullptr);
}

}  // namespace
