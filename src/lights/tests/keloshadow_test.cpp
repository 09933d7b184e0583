// The shadow type as the host meets it: entry 2 of quilmar's class table once the plug-in is
// loaded from its folder, its parameter block, persistence, clones and rollout.
#include "host/classdesc.h"
#include "host/classdirectory.h"
#include "host/coreinterface.h"
#include "host/customcontrols.h"
#include "host/dlldir.h"
#include "host/paramblock.h"
#include "host/remapdir.h"
#include "host/rollupwindow.h"
#include "host/shadowtype.h"
#include "loadedquilmar.h"
#include "raycast/rayserver.h"
#include "winhooks.h"
#include "winuseraction.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The descriptor, the created shadow and its clone must all report this pair, and the class
// directory finds the descriptor by it.
const Class_ID shadowClassId(0x1daee05f, 0x74b2d60f);

// Loads the module afresh for each test and works only through what it exports: SetUp takes entry
// 2 of the class table, has it create a shadow and fetches that shadow's parameter block.
class LoadedShadowType : public LoadedQuilmar {
protected:
  void SetUp() override {
    LoadedQuilmar::SetUp();
    descriptor = classAt(2);
    ASSERT_NE(descriptor, nullptr);
    shadow = static_cast<ShadowType*>(descriptor->Create(FALSE));
    ASSERT_NE(shadow, nullptr);
    block = shadow->GetParamBlock(0);
    ASSERT_NE(block, nullptr);
    // The tests compare the trace text exactly, so anything written while loading and creating has
    // to go first.
    kwin32::hooks::clearDebugOutput();
  }
  void TearDown() override {
    // Null when SetUp stopped early or a test has already deleted the shadow itself. The delete
    // must come before the base TearDown, because the code of DeleteThis lives in the module that
    // is unloaded there.
    if (shadow) shadow->DeleteThis();
    // The module's unload withdrew its ray server from the core; the program's tests that render
    // use the one linked in.
    LoadedQuilmar::TearDown();
  }
  std::string text(int stringId) { return LoadedQuilmar::text(descriptor, stringId); }

  ClassDesc2* descriptor = nullptr;
  ShadowType* shadow = nullptr;
  // Belongs to shadow, as its reference 0, so it must not be used once shadow is deleted.
  IParamBlock2* block = nullptr;
};

TEST_F(LoadedShadowType, IsClassTwoOfTheModuleWithOneParameterBlock) {
  EXPECT_STREQ(descriptor->ClassName(), "KeloShadow");
  EXPECT_STREQ(descriptor->InternalName(), "KeloShadow");
  EXPECT_STREQ(descriptor->Category(), "");
  EXPECT_EQ(descriptor->SuperClassID(), 0x10d0u);
  EXPECT_EQ(descriptor->ClassID(), shadowClassId);
  EXPECT_EQ(descriptor->IsPublic(), 1);
  // The directory must give back the very descriptor of the class table, not an equal one.
  EXPECT_EQ(dlls().ClassDir().FindClass(SHADOW_TYPE_CLASS_ID, shadowClassId), descriptor);

  EXPECT_EQ(shadow->ClassID(), shadowClassId);
  EXPECT_EQ(shadow->SuperClassID(), SHADOW_TYPE_CLASS_ID);
  std::string name;
  shadow->GetClassName(name);
  // The object's own name is plural, unlike the descriptor's "KeloShadow" above.
  EXPECT_EQ(name, "KeloShadows");
  EXPECT_EQ(shadow->NumRefs(), 1);
  EXPECT_EQ(shadow->GetReference(0), block);
  EXPECT_EQ(shadow->NumSubs(), 1);
  EXPECT_EQ(shadow->SubAnim(0), block);
  EXPECT_EQ(shadow->SubAnimName(0), "KeloShadows");
  EXPECT_EQ(shadow->NumParamBlocks(), 1);
  EXPECT_EQ(shadow->GetParamBlockByID(0), block);
  EXPECT_EQ(shadow->GetParamBlockByID(1), nullptr);
  // Both ids are answered with the shadow itself; an id it doesn't know gives null.
  EXPECT_EQ(shadow->GetInterface(static_cast<ULONG>(0x66b073ea)), shadow);
  EXPECT_EQ(shadow->GetInterface(static_cast<ULONG>(0x2f96f73)), shadow);
  EXPECT_EQ(shadow->GetInterface(static_cast<ULONG>(0x1234)), nullptr);

  const ParamBlockDesc2* desc = block->GetDesc();
  EXPECT_EQ(desc->ID, 0);
  EXPECT_STREQ(desc->int_name, "params");
  // Masked, so that further flags on the block don't fail the test.
  EXPECT_EQ(desc->flags & P_AUTO_CONSTRUCT, P_AUTO_CONSTRUCT);
  EXPECT_EQ(descriptor->GetParamBlockDescByID(0), desc);
}

TEST_F(LoadedShadowType, ParametersHaveTheirNamesDefaultsRangesAndControls) {
  // One row per parameter. Integer and boolean values are written as floats too, so that a single
  // column serves every type; the loop converts the descriptor's side before it compares.
  struct Expected {
    ParamID id;
    const char* name;
    ParamType2 type;
    float defaultValue, low, high;
    std::vector<int> controls;
    ControlType2 control;
    float step;
    const char* shownAs;
  };
  // Rows stand in descriptor order, so row i describes paramDefAt(i). Rows 0, 6 and 10 have no
  // controls, and their control type and step are only fillers.
  const Expected table[] = {
      {0, "spin", TYPE_FLOAT, 0.1f, 0.0f, 1000.0f, {}, TYPE_SPINNER, 0.0f, "Spin"},
      {1, "areaShadow", TYPE_BOOL, 0.0f, 0.0f, 0.0f, {356}, TYPE_SINGLECHEKBOX, 0.0f, "Spin"},
      {2, "areaShadowType", TYPE_INT, 1.0f, 0.0f, 2.0f, {508, 511}, TYPE_RADIO, 0.0f, "Spin"},
      {3, "usize", TYPE_WORLD, 10.0f, 0.0f, 1e9f, {887, 896}, TYPE_SPINNER, 1.0f, "Spin"},
      {4, "vsize", TYPE_WORLD, 10.0f, 0.0f, 1e9f, {889, 898}, TYPE_SPINNER, 1.0f, "Spin"},
      {5, "wsize", TYPE_WORLD, 10.0f, 0.0f, 1e9f, {890, 899}, TYPE_SPINNER, 1.0f, "Spin"},
      {6, "notUsed", TYPE_INT, 1.0f, 1.0f, 10000.0f, {}, TYPE_SPINNER, 0.0f, "notUsed"},
      {7, "subdivs", TYPE_INT, 8.0f, 1.0f, 10000.0f, {892, 901}, TYPE_SPINNER, 1.0f, "Spin"},
      {8, "transparentShadows", TYPE_BOOL, 1.0f, 0.0f, 0.0f, {570}, TYPE_SINGLECHEKBOX, 0.0f, "Spin"},
      {9, "bias", TYPE_FLOAT, 0.2f, -1e6f, 1e6f, {894, 903}, TYPE_SPINNER, 0.01f, "Spin"},
      {10, "notUsed", TYPE_INT, 10.0f, 1.0f, 1000.0f, {}, TYPE_SPINNER, 0.0f, "notUsed"},
      {11, "smoothShadows", TYPE_BOOL, 0.0f, 0.0f, 0.0f, {1068}, TYPE_SINGLECHEKBOX, 0.0f, "Spin"},
  };
  const ParamBlockDesc2* desc = block->GetDesc();
  ASSERT_EQ(desc->Count(), 12);
  for (int i = 0; i < 12; i++) {
    const Expected& e = table[i];
    const ParamDef& def = desc->paramDefAt(i);
    SCOPED_TRACE(e.name);
    EXPECT_EQ(def.ID, e.id);
    EXPECT_STREQ(def.int_name, e.name);
    EXPECT_EQ(def.type, e.type);
    // Only parameter 0 can be animated; the mask leaves other flags out of the comparison.
    EXPECT_EQ(def.flags & P_ANIMATABLE, e.id == 0 ? P_ANIMATABLE : 0);
    EXPECT_EQ(text(def.local_name), e.shownAs);
    const bool isInt = e.type == TYPE_INT || e.type == TYPE_BOOL;
    // The default sits in the i or the f member depending on the type, so reading the wrong one
    // would give a meaningless number. For subdivs the integer 8 is read from i and compared as
    // 8.0f.
    EXPECT_EQ(isInt ? static_cast<float>(def.def.i) : def.def.f, e.defaultValue);
    // A freshly created block must already hold the default, not just describe it.
    EXPECT_EQ(isInt ? static_cast<float>(block->GetInt(e.id)) : block->GetFloat(e.id), e.defaultValue);
    // Booleans carry no range, so the zeros in their low and high columns are never compared.
    EXPECT_EQ(def.has_range, e.type != TYPE_BOOL);
    if (def.has_range) {
      EXPECT_EQ(isInt ? static_cast<float>(def.range_low.i) : def.range_low.f, e.low);
      EXPECT_EQ(isInt ? static_cast<float>(def.range_high.i) : def.range_high.f, e.high);
    }
    // Has to be an ASSERT: the loop below indexes e.controls by the descriptor's count and would
    // run past its end on a mismatch.
    ASSERT_EQ(def.ctrl_count, static_cast<int>(e.controls.size()));
    for (int c = 0; c < def.ctrl_count; c++) EXPECT_EQ(def.ctrl_IDs[c], e.controls[static_cast<size_t>(c)]);
    if (def.ctrl_count > 0) {
      EXPECT_EQ(def.ctrl_type, e.control);
    }
    if (e.control == TYPE_SPINNER && def.ctrl_count > 0) {
      EXPECT_EQ(def.spin_scale, e.step);
    }
  }
}

TEST_F(LoadedShadowType, SaveWritesNothingLoadAndCloneLeaveATraceAndAClonesBlockIsItsOwn) {
  EXPECT_EQ(shadow->Save(nullptr), IO_OK);
  EXPECT_EQ(kwin32::hooks::debugOutput(), "");
  EXPECT_EQ(shadow->Load(nullptr), IO_OK);
  EXPECT_EQ(kwin32::hooks::debugOutput(), "[KeloShadow] Load().\n");

  // Differs from the default of 10, so finding 3.5 in the clone proves that the value was copied
  // and not just set up anew.
  block->SetValue(3, 0, 3.5f);
  // The trace of Load is still in the buffer and would precede the one from Clone.
  kwin32::hooks::clearDebugOutput();
  RemapDir remap;
  auto* copy = static_cast<ShadowType*>(shadow->Clone(remap));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(kwin32::hooks::debugOutput(), "[KeloShadow] Clone().\n");
  EXPECT_EQ(copy->ClassID(), shadowClassId);
  EXPECT_EQ(remap.FindMapping(shadow), copy);
  IParamBlock2* copied = copy->GetParamBlock(0);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, block);
  EXPECT_EQ(copied->GetOwner(), copy);
  EXPECT_EQ(copied->GetFloat(3), 3.5f);
  // Writing 7 to the copy while the original stays at 3.5 shows that the two blocks share no
  // storage.
  copied->SetValue(3, 0, 7.0f);
  EXPECT_EQ(block->GetFloat(3), 3.5f);
  // TearDown knows only about shadow, so the copy has to go here, while the module is still
  // loaded.
  copy->DeleteThis();
}

TEST_F(LoadedShadowType, TheRolloutShowsTheBlockAndClosesWhicheverGoesFirst) {
  RollupWindow& panel = commandPanelRollup();
  // Pages are counted relative to this, and since a new page is appended, the old count is also
  // its index.
  const int before = panel.GetNumPanels();
  ShadowParamDlg* dialog = shadow->CreateShadowParamDlg(GetCOREInterface());
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(panel.GetNumPanels(), before + 1);
  HWND page = panel.GetPanelDlg(before);
  EXPECT_EQ(panel.pageTitle(page), "KeloShadows params");
  EXPECT_EQ(panel.pageCategory(page), 4000);
  for (int id : {356, 508, 511, 388, 887, 896, 889, 898, 890, 899, 891, 900, 892, 901, 894, 903, 570, 1068})
    EXPECT_NE(GetDlgItem(page, id), nullptr) << id;
  // The defaults show at once: areaShadowType is 1, which is the second of its radio buttons 508
  // and 511, and transparentShadows is on.
  EXPECT_EQ(SendMessageA(GetDlgItem(page, 511), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageA(GetDlgItem(page, 570), BM_GETCHECK, 0, 0), BST_CHECKED);

  // The user's clicks go into the block; a script's change shows in the rollout.
  kwin32::user::click(GetDlgItem(page, 356));
  // The first radio button stands for 0, so the type goes from 1 to 0.
  kwin32::user::click(GetDlgItem(page, 508));
  EXPECT_EQ(block->GetInt(1), 1);
  EXPECT_EQ(block->GetInt(2), 0);
  block->SetValue(3, 0, 42.0f);
  ISpinnerControl* spinner = GetISpinner(GetDlgItem(page, 896));
  ASSERT_NE(spinner, nullptr);
  EXPECT_EQ(spinner->GetFVal(), 42.0f);
  ReleaseISpinner(spinner);

  dialog->DeleteThis();
  EXPECT_EQ(panel.GetNumPanels(), before);
  // With the rollout closed, a change to the block must no longer reach for controls that are
  // gone.
  block->SetValue(3, 0, 5.0f);

  // The shadow type deleted while its rollout is open: the rollout goes with it.
  dialog = shadow->CreateShadowParamDlg(GetCOREInterface());
  ASSERT_EQ(panel.GetNumPanels(), before + 1);
  shadow->DeleteThis();
  // Keeps TearDown from deleting it a second time.
  shadow = nullptr;
  EXPECT_EQ(panel.GetNumPanels(), before);
  // The dialog object outlives its page and still has to be released; doing so must not take away
  // another page.
  dialog->DeleteThis();
  EXPECT_EQ(panel.GetNumPanels(), before);
}

}  // namespace
