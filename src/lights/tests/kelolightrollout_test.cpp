// The area light as the host meets it: entry 7 of quilmar's class table once the plug-in is
// loaded from its folder, with the texts of its parameter table and its rollout (dialog 136).
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/customcontrols.h"
#include "host/dlldir.h"
#include "host/exclist.h"
#include "host/hosthooks.h"
#include "host/inode.h"
#include "host/lightobject.h"
#include "host/paramblock.h"
#include "host/paramblockdesc.h"
#include "host/renderer.h"
#include "host/rollupwindow.h"
#include "lights/kelolight.h"
#include "loadedquilmar.h"
#include "winuseraction.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>

namespace {

// Each test gets a fresh light made through the plug-in's own class descriptor, then works on it
// through host interfaces: the parameter block for stored values and the rollout's windows for
// what the user sees. SetUp stops at the first null, and since googletest runs TearDown even then,
// the pointers start null and TearDown tests the two objects it deletes.
class LoadedLight : public LoadedQuilmar {
protected:
  void SetUp() override {
    LoadedQuilmar::SetUp();
    descriptor = classAt(7);
    ASSERT_NE(descriptor, nullptr);
    // The cast has no run-time check, so it relies on entry 7 of the class table being the light.
    light = static_cast<LightObject*>(descriptor->Create(FALSE));
    ASSERT_NE(light, nullptr);
    block = light->GetParamBlock(0);
    ASSERT_NE(block, nullptr);
  }
  void TearDown() override {
    // The installed answer captures a node local to the test body, which is already destroyed
    // here, so the hook must be dropped before anything can call it. Clearing the requests lets
    // the next test count from zero.
    hosthooks::setExclusionListAnswer(nullptr);
    hosthooks::clearExclusionListRequests();
    if (light) light->DeleteThis();
    if (renderer) {
      // The host lets go of the renderer before it is deleted, so it is not left with a dangling
      // pointer.
      GetCOREInterface()->AssignCurRenderer(nullptr);
      renderer->DeleteThis();
    }
    // The base teardown comes last, mirroring SetUp, so the light and renderer are deleted while
    // the base's set-up still stands.
    LoadedQuilmar::TearDown();
  }
  // This overload hides the base's two-argument one, hence the qualified call.
  std::string text(int stringId) { return LoadedQuilmar::text(descriptor, stringId); }
  // Opens the light's rollout on the command panel and answers its page.
  HWND openRollout() {
    RollupWindow& panel = commandPanelRollup();
    // The count taken beforehand doubles as the index of the page that BeginEditParams appends. A
    // missing page yields null, which callers must assert on; the check here is an EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    int before = panel.GetNumPanels();
    light->BeginEditParams(GetCOREInterface(), 0, nullptr);
    EXPECT_EQ(panel.GetNumPanels(), before + 1);
    return panel.GetNumPanels() > before ? panel.GetPanelDlg(before) : nullptr;
  }
  static std::string windowText(HWND window) {
    // The zeroed buffer gives an empty string if the call writes nothing; longer texts are cut at
    // 63 characters.
    char buffer[64] = {};
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
  }
  static float spinnerValue(HWND page, int id) {
    ISpinnerControl* spinner = GetISpinner(GetDlgItem(page, id));
    // A missing spinner reads as -1, a value no test here expects. The value is read before the
    // control is released.
    float value = spinner ? spinner->GetFVal() : -1.0f;
    ReleaseISpinner(spinner);
    return value;
  }

  ClassDesc2* descriptor = nullptr;
  LightObject* light = nullptr;
  IParamBlock2* block = nullptr;
  // Stays null unless a test creates a renderer; storing it here hands its deletion to TearDown.
  Renderer* renderer = nullptr;
};

TEST_F(LoadedLight, ParametersCarryTheirLocalNamesAndTags) {
  EXPECT_STREQ(descriptor->ClassName(), "KeloLight");
  EXPECT_EQ(descriptor->ClassID(), keloLightClassId);
  struct Row {
    ParamID id;
    const char* localName;  // null for none
    int tag;
  };
  // The rows cover ids 0 to 30 once each, so the count check plus a lookup per id rules out both
  // missing and extra parameters. Row order is not tested. Ids 5 and 15 share a name, so a name
  // would not identify a row.
  const Row rows[] = {
      {0, "on", 0}, {1, "type", 0}, {2, "size0", 0}, {3, "size1", 0}, {4, "size2", 0}, {6, "subdivs", 0},
      {7, "color", 1}, {8, "multiplier", 1}, {29, "systemLightingUnits", 0}, {9, "doubleSided", 0},
      {10, "invisible", 1}, {25, "affect_diffuse", 0}, {26, "affect_specular", 0}, {30, "affect_reflections", 0},
      {11, "ignoreNormals", 1}, {12, "normalizeColor", 1}, {13, "noDecay", 1}, {14, "storeWithIrradMap", 0},
      {5, "notUsed", 0}, {15, "notUsed", 0}, {16, "skylightPortal", 0}, {17, "smoothSurfaceShadows", 0},
      {18, "texmap", 0}, {19, "texmap_on", 0}, {20, "texmap_resolution", 0}, {21, "dome_emitRadius", 0},
      {22, "dome_targetRadius", 0}, {27, nullptr, 0}, {23, "shadowBias", 0}, {24, nullptr, 0},
      {28, "cutoffThreshold", 0},
  };
  ParamBlockDesc2* desc = block->GetDesc();
  ASSERT_EQ(desc->Count(), int(std::size(rows)));
  for (const Row& row : rows) {
    const ParamDef* def = desc->GetParamDef(row.id);
    ASSERT_NE(def, nullptr) << row.id;
    // Handled apart because comparing a std::string with a null char pointer is undefined; a
    // parameter without a name has string id 0.
    if (row.localName == nullptr)
      EXPECT_EQ(def->local_name, 0) << row.id;
    else
      EXPECT_EQ(text(def->local_name), row.localName) << row.id;
    EXPECT_EQ(def->host_tag, row.tag) << row.id;
  }
  EXPECT_EQ(text(desc->title), "Parameters");
  EXPECT_TRUE(desc->flags & P_AUTO_UI);
  EXPECT_EQ(desc->dlg_template, 136);
}

TEST_F(LoadedLight, RolloutFollowsTheTypeAndThePortalSwitch) {
  HWND page = openRollout();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(commandPanelRollup().pageTitle(page), "Parameters");
  HWND typeCombo = GetDlgItem(page, 20290);
  ASSERT_EQ(SendMessageA(typeCombo, CB_GETCOUNT, 0, 0), 3);
  HWND unitsCombo = GetDlgItem(page, 20308);
  ASSERT_EQ(SendMessageA(unitsCombo, CB_GETCOUNT, 0, 0), 5);
  char item[64] = {};
  // CB_GETLBTEXT takes no buffer size, so the buffer must be large enough for the item. Index 4 is
  // the last of the five, and its superscript two is expected as the UTF-8 bytes c2 b2.
  SendMessageA(unitsCombo, CB_GETLBTEXT, 4, reinterpret_cast<LPARAM>(item));
  EXPECT_STREQ(item, "Radiance (W/m\xc2\xb2/sr)");

  auto enabled = [&](int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; };
  struct Layout {
    int type;
    const char* labels[3];
    bool sizes[3];
    bool labelsOn[3];
  };
  const Layout layouts[] = {
      {lightDome, {"U size:", "V size:", "W size:"}, {false, false, false}, {false, false, false}},
      {lightSphere, {"Radius:", "V size:", "W size:"}, {true, false, false}, {true, false, false}},
      {lightPlane, {"Half-length:", "Half-width:", "W size"}, {true, true, false}, {true, true, false}},
  };
  // The dome's own controls: check boxes, map button, spinners and their labels and groups.
  const int domeControls[] = {1128, 20303, 892, 901, 888, 897, 894, 903, 20314,
                              20304, 20315, 20316, 20306, 20305, 1089};
  for (const Layout& layout : layouts) {
    // The type's value serves as the combo index too, so the check below also proves that the
    // items stand in enum order.
    kwin32::user::pickComboItem(typeCombo, layout.type);
    ASSERT_EQ(block->GetInt(light_type), layout.type);
    // The edit ids have a gap and need a table, while the labels run on from 20300.
    const int sizeEdits[] = {887, 889, 890};
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(windowText(GetDlgItem(page, 20300 + i)), layout.labels[i]) << layout.type;
      EXPECT_EQ(enabled(sizeEdits[i]), layout.sizes[i]) << layout.type << " size " << i;
      EXPECT_EQ(enabled(20300 + i), layout.labelsOn[i]) << layout.type << " label " << i;
    }
    for (int id : domeControls) EXPECT_EQ(enabled(id), layout.type == lightDome) << layout.type << " " << id;
  }

  // A portal takes its intensity from the sky: its intensity and visibility controls go grey.
  const int portalControls[] = {523, 893, 902, 528, 534, 20308, 516, 905, 906};
  kwin32::user::click(GetDlgItem(page, 1006));
  ASSERT_EQ(block->GetInt(light_skylightPortal), 1);
  for (int id : portalControls) EXPECT_FALSE(enabled(id)) << id;
  EXPECT_TRUE(enabled(514));
  // Switched on by a click but off through the block, so both directions are covered: control to
  // parameter, and parameter back to the controls. The light is still a plane here, the last
  // layout tried.
  block->SetValue(light_skylightPortal, 0, 0);
  for (int id : portalControls) EXPECT_TRUE(enabled(id)) << id;

  int open = commandPanelRollup().GetNumPanels();
  light->EndEditParams(GetCOREInterface(), 0, nullptr);
  EXPECT_EQ(commandPanelRollup().GetNumPanels(), open - 1);
}

TEST_F(LoadedLight, ExcludeButtonEditsTheListWithTheShadowChoices) {
  INode kept("kept");
  HWND page = openRollout();
  ASSERT_NE(page, nullptr);
  // The user includes the node, then cancels or accepts.
  auto editAndAnswer = [&](bool ok) {
    // The closure outlives this call, so ok is captured by value; kept belongs to the test body
    // and may go by reference.
    hosthooks::setExclusionListAnswer([&kept, ok](ExclList& list) {
      list.AddNode(&kept);
      list.SetFlag(NT_INCLUDE);
      return ok;
    });
    kwin32::user::click(GetDlgItem(page, 1370));
  };
  editAndAnswer(false);
  // The answer did add the node, so an empty list shows that cancelling discards the edit.
  EXPECT_EQ(light->GetExclusionList().Count(), 0);
  editAndAnswer(true);
  ASSERT_EQ(light->GetExclusionList().Count(), 1);
  EXPECT_EQ(light->GetExclusionList()[0], &kept);
  EXPECT_TRUE(light->GetExclusionList().TestFlag(NT_INCLUDE));
  const std::vector<hosthooks::ExclusionListRequest> requests = hosthooks::exclusionListRequests();
  // The cancelled request is recorded too, which makes index 1 the accepted one.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].list, &light->GetExclusionList());
  EXPECT_TRUE(requests[1].includeFlag);
  light->EndEditParams(GetCOREInterface(), 0, nullptr);
  // kept dies with the test body while the light lives until TearDown, so the node must leave the
  // list first.
  light->GetExclusionList().RemoveNode(0);
}

// The unit switch of a scene rendered with this renderer, its photometric-units option off: the
// stored multiplier changes so the internal intensity stays, and the spinner shows half of it.
TEST_F(LoadedLight, UnitSwitchWithThePhotometricOptionOffConvertsAndShowsHalf) {
  renderer = static_cast<Renderer*>(classAt(0)->Create(FALSE));
  ASSERT_NE(renderer, nullptr);
  GetCOREInterface()->AssignCurRenderer(renderer);
  IParamBlock2* switches = renderer->GetParamBlockByID(14);
  ASSERT_NE(switches, nullptr);
  ParamBlockDesc2* switchesDesc = switches->GetDesc();
  // The parameter is found by name, and its index is turned into the id that SetValue takes.
  switches->SetValue(switchesDesc->IndextoID(switchesDesc->NameToIndex("options_use3dsMaxPhotometricUnits")), 0, 0);

  HWND page = openRollout();
  ASSERT_NE(page, nullptr);
  EXPECT_FLOAT_EQ(spinnerValue(page, 902), 30.0f);
  kwin32::user::pickComboItem(GetDlgItem(page, 20308), unitsLuminousPower);
  // 30 * 800 * pi is about 75398.2, so the spinner should show about 37699.1. The tolerance scales
  // with the value because floats of this size cannot hold a small fixed one.
  const float expected = float(30.0 * 800.0 * std::numbers::pi);
  EXPECT_NEAR(block->GetFloat(light_multiplier), expected, 1e-5f * expected);
  EXPECT_NEAR(spinnerValue(page, 902), 0.5f * expected, 1e-5f * expected);
  // A typed value is the shown one: stored doubled.
  kwin32::user::type(GetDlgItem(page, 893), "100\r");
  EXPECT_FLOAT_EQ(block->GetFloat(light_multiplier), 200.0f);
  kwin32::user::pickComboItem(GetDlgItem(page, 20308), unitsImage);
  // Going back divides by the same factor: 200 / (800 * pi) is about 0.0796. In this unit the
  // spinner shows the stored value itself, not half.
  EXPECT_NEAR(block->GetFloat(light_multiplier), float(200.0 / (800.0 * std::numbers::pi)), 1e-6f);
  EXPECT_FLOAT_EQ(spinnerValue(page, 902), block->GetFloat(light_multiplier));
  light->EndEditParams(GetCOREInterface(), 0, nullptr);
}

}  // namespace
