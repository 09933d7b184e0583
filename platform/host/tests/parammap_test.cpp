/*
 * Builds rollout pages from in-memory dialog templates and checks that their controls and a
 * parameter block stay in step. A map ties descriptor, window and user procedure together by
 * control ID. Simulated typing, clicks and picks travel from control to map to block to owner,
 * which notes the parameter named; values set in the block show in the controls after an
 * Invalidate. The last tests drive the custom button and spinner by themselves, without a map.
 */
#include "host/parammap2.h"

#include "host/customcontrols.h"
#include "host/hosthooks.h"
#include "host/mtl.h"
#include "host/rollupwindow.h"
#include "host/shadecontext.h"

#include "templatewriter.h"
#include "winuseraction.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Consecutive values from 1001. Template and descriptor both use them, and the shared number links
// a window to its parameter.
enum : WORD { editId = 1001, spinnerId, checkId, comboId, swatchId, mapId };
const int spinnerIds[] = {editId, spinnerId};
const int checkIds[] = {checkId};
const int comboIds[] = {comboId};
const int swatchIds[] = {swatchId};
const int mapIds[] = {mapId};
// Parameter IDs, not control IDs: the check box of parameter 1 enables and disables the controls
// of parameter 0.
const ParamID enabledByCheck[] = {0};

ParamBlockDesc2 testDesc(1, "test", 0, nullptr, 0, 0, 0, 0,
                         {
                             {.ID = 0,
                              .int_name = "multiplier",
                              .type = TYPE_FLOAT,
                              .def = {.f = 1.0f},
                              .has_range = true,
                              .range_low = {.f = 0.0f},
                              .range_high = {.f = 10.0f},
                              .ctrl_type = TYPE_SPINNER,
                              .ctrl_count = 2,
                              .ctrl_IDs = spinnerIds},
                             {.ID = 1,
                              .int_name = "on",
                              .type = TYPE_BOOL,
                              .def = {.i = 1},
                              .ctrl_type = TYPE_SINGLECHEKBOX,
                              .ctrl_count = 1,
                              .ctrl_IDs = checkIds,
                              .enable_ctrl_count = 1,
                              .enable_ctrls = enabledByCheck},
                             {.ID = 2,
                              .int_name = "mode",
                              .type = TYPE_INT,
                              .ctrl_type = TYPE_INT_COMBOBOX,
                              .ctrl_count = 1,
                              .ctrl_IDs = comboIds},
                             {.ID = 3,
                              .int_name = "color",
                              .type = TYPE_RGBA,
                              .ctrl_type = TYPE_COLORSWATCH,
                              .ctrl_count = 1,
                              .ctrl_IDs = swatchIds},
                             {.ID = 4,
                              .int_name = "map",
                              .type = TYPE_TEXMAP,
                              .ctrl_type = TYPE_TEXMAPBUTTON,
                              .ctrl_count = 1,
                              .ctrl_IDs = mapIds},
                         });

// Owns the block and remembers which parameter each change named.
class Owner : public ReferenceTarget {
public:
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int) override { return block; }
  void SetReference(int, RefTargetHandle target) override { block = static_cast<IParamBlock2 *>(target); }
  // The parameter ID is read while the message is being delivered, because it describes the latest
  // change and the next one replaces it.
  RefResult NotifyRefChanged(const Interval &, RefTargetHandle target, PartID &, RefMessage message) override {
    if (target == block && message == REFMSG_CHANGE)
      changed.push_back(block->LastNotifyParamID());
    return REF_SUCCEED;
  }
  IParamBlock2 *block = nullptr;
  std::vector<ParamID> changed;
};

// Fills the drop-down as a renderer's rollout does, and counts its messages.
class UserProc : public ParamMap2UserDlgProc {
public:
  // The block stores an index, so the drop-down needs its strings before it can show a choice.
  // Invalidating parameter 2 after the fill makes the map show it again; index 0 then reads Left.
  INT_PTR DlgProc(TimeValue, IParamMap2 *map, HWND window, UINT message, WPARAM, LPARAM) override {
    if (message == WM_INITDIALOG) {
      HWND combo = GetDlgItem(window, comboId);
      for (const char *item : {"Left", "Center", "Right"})
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
      map->Invalidate(2);
      ++initialised;
    }
    return FALSE;
  }
  // Counts first, since delete this ends the object's life. There is no null check, so deleted
  // must point at a counter before the map is destroyed.
  void DeleteThis() override {
    ++*deleted;
    delete this;
  }
  int initialised = 0;
  int *deleted = nullptr;
};

class Texture : public Texmap {
public:
  AColor EvalColor(ShadeContext &) override { return AColor(); }
};

// Custom classes are given by name with a zero atom, the standard check box and drop-down by atom
// with an empty name.
std::vector<BYTE> rolloutTemplate() {
  using kwin32::testing::TemplateItem;
  return kwin32::testing::writeTemplate(
      true, "",
      {
          TemplateItem{WS_VISIBLE | WS_TABSTOP, 100, 4, 30, 10, editId, 0, "CustEdit", "title"},
          TemplateItem{WS_VISIBLE, 132, 4, 8, 10, spinnerId, 0, "SpinnerControl", ""},
          TemplateItem{WS_VISIBLE | BS_AUTOCHECKBOX, 4, 16, 60, 10, checkId, 0x0080, "", "On"},
          TemplateItem{WS_VISIBLE | CBS_DROPDOWNLIST, 4, 28, 80, 60, comboId, 0x0085, "", ""},
          TemplateItem{WS_VISIBLE, 4, 40, 40, 10, swatchId, 0, "ColorSwatch", ""},
          TemplateItem{WS_VISIBLE, 4, 52, 80, 10, mapId, 0, "CustButton", "map"},
      },
      WS_CHILD | WS_VISIBLE | DS_SETFONT);
}

class ParamMapTest : public ::testing::Test {
protected:
  // The custom classes come first, as the template names them. proc's counter is set before the
  // map can delete proc. Clearing the list at the end drops messages from the setup.
  void SetUp() override {
    InitCustomControls(nullptr);
    owner.ReplaceReference(0, CreateParameterBlock2(&testDesc, &owner));
    block = kwin32::testing::templateBlock(rolloutTemplate());
    proc = new UserProc;
    proc->deleted = &deleted;
    // The memory handle is used as the template's address without a lock, so it has to be fixed
    // memory. The page starts closed.
    map = CreateRParamMap2(owner.block, &dialog, nullptr, static_cast<const DLGTEMPLATE *>(block), "Test rollout",
                           APPENDROLL_CLOSED, proc, nullptr, ROLLUP_CAT_STANDARD + 10);
    ASSERT_NE(map, nullptr);
    page = map->GetHWnd();
    owner.changed.clear();
  }
  // The map goes before the template it was built from. A test that destroys the map itself sets
  // it to null, so it is not destroyed twice. The browser answer is cleared because it captures a
  // test's local by reference.
  void TearDown() override {
    if (map)
      DestroyRParamMap2(map);
    GlobalFree(block);
    hosthooks::setBrowserAnswer(nullptr);
  }

  Owner owner;
  HeadlessRendParams dialog;
  HGLOBAL block = nullptr;
  UserProc *proc = nullptr;
  int deleted = 0;
  IParamMap2 *map = nullptr;
  HWND page = nullptr;
};

// No value has been set yet: the float default appears with three decimals, index 0 as Left and
// the empty map as None.
TEST_F(ParamMapTest, ControlsShowTheBlockAfterInitialisation) {
  EXPECT_EQ(proc->initialised, 1);
  char text[32];
  GetDlgItemTextA(page, editId, text, sizeof text);
  EXPECT_STREQ(text, "1.000");
  EXPECT_EQ(IsDlgButtonChecked(page, checkId), static_cast<UINT>(BST_CHECKED));
  GetDlgItemTextA(page, comboId, text, sizeof text);
  EXPECT_STREQ(text, "Left");
  GetDlgItemTextA(page, mapId, text, sizeof text);
  EXPECT_STREQ(text, "None");
}

TEST_F(ParamMapTest, ValuesSetThroughControlsAreClampedAndTheOwnerHearsTheParameter) {
  // The carriage return commits the text. 1500 is above the upper limit, so 10 is stored and the
  // field rewritten to match. This comes before the check box, which disables the field.
  kwin32::user::type(GetDlgItem(page, editId), "1500\r");
  EXPECT_FLOAT_EQ(owner.block->GetFloat(0), 10.0f);
  char text[32];
  GetDlgItemTextA(page, editId, text, sizeof text);
  EXPECT_STREQ(text, "10.000");
  kwin32::user::click(GetDlgItem(page, checkId));
  EXPECT_EQ(owner.block->GetInt(1), 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, editId)));
  kwin32::user::pickComboItem(GetDlgItem(page, comboId), 2);
  EXPECT_EQ(owner.block->GetInt(2), 2);
  // Each channel is divided by 255: 255 gives 1.0 and 51 gives 0.2.
  hosthooks::pickSwatchColor(GetDlgItem(page, swatchId), RGB(255, 0, 51));
  EXPECT_FLOAT_EQ(owner.block->GetColor(3).r, 1.0f);
  EXPECT_FLOAT_EQ(owner.block->GetColor(3).b, 0.2f);
  auto *texture = new Texture;
  texture->SetName("bricks");
  // Answers with the texture for TYPE_TEXMAP alone, so the check below also proves that the button
  // asks for its parameter's type.
  hosthooks::setBrowserAnswer([&](ParamType2 type) -> ReferenceTarget * {
    return type == TYPE_TEXMAP ? texture : nullptr;
  });
  kwin32::user::click(GetDlgItem(page, mapId));
  EXPECT_EQ(owner.block->GetReferenceTarget(4), texture);
  GetDlgItemTextA(page, mapId, text, sizeof text);
  EXPECT_STREQ(text, "bricks");
  // One entry for each edit, in order: typing 1500 counts once, at the commit, and the clamp adds
  // no second message.
  EXPECT_EQ(owner.changed, (std::vector<ParamID>{0, 1, 2, 3, 4}));
}

TEST_F(ParamMapTest, ValuesSetInTheBlockShowAfterInvalidate) {
  owner.block->SetValue(0, 0, 2.5f);
  owner.block->SetValue(2, 0, 1);
  map->Invalidate();
  char text[32];
  GetDlgItemTextA(page, editId, text, sizeof text);
  EXPECT_STREQ(text, "2.500");
  GetDlgItemTextA(page, comboId, text, sizeof text);
  EXPECT_STREQ(text, "Center");
  map->Enable(2, FALSE);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, comboId)));
}

TEST_F(ParamMapTest, PagesKeepTheirCategoryOrderAndTheUsersToggling) {
  IRollupWindow *rollup = dialog.GetIRollup();
  ASSERT_EQ(rollup->GetNumPanels(), 1);
  EXPECT_FALSE(dialog.IsRollupPanelOpen(page));
  int layouts = dialog.rollup().layoutCount();
  hosthooks::toggleRollupPage(rollup, page);
  EXPECT_TRUE(dialog.IsRollupPanelOpen(page));
  EXPECT_GT(dialog.rollup().layoutCount(), layouts);

  HGLOBAL second = kwin32::testing::templateBlock(rolloutTemplate());
  // Created second but with a lower category than the fixture's page, so it goes in front and
  // pushes that page to index 1. The page opened by hand has to stay open through this.
  IParamMap2 *earlier = CreateRParamMap2(owner.block, &dialog, nullptr, static_cast<const DLGTEMPLATE *>(second),
                                         "Earlier", 0, nullptr, nullptr, ROLLUP_CAT_STANDARD);
  ASSERT_NE(earlier, nullptr);
  EXPECT_EQ(rollup->GetPanelIndex(earlier->GetHWnd()), 0);
  EXPECT_EQ(rollup->GetPanelIndex(page), 1);
  EXPECT_TRUE(dialog.IsRollupPanelOpen(page));
  DestroyRParamMap2(earlier);
  GlobalFree(second);

  DestroyRParamMap2(map);
  map = nullptr;
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(rollup->GetNumPanels(), 0);
  EXPECT_FALSE(IsWindow(page));
}

// Edit and spinner IDs alternate, one pair for each axis in the order x, y, z.
const int pointIds[] = {2001, 2002, 2003, 2004, 2005, 2006};
ParamBlockDesc2 pointDesc(2, "point", 0, nullptr, 0, 0, 0, 0,
                          {{.ID = 7,
                            .int_name = "offset",
                            .type = TYPE_POINT3,
                            .has_range = true,
                            .range_low = {.f = -1.0f},
                            .range_high = {.f = 1.0f},
                            .ctrl_type = TYPE_SPINNER,
                            .ctrl_count = 6,
                            .ctrl_IDs = pointIds}});

TEST(ParamMapPoints, EachAxisHasItsOwnSpinnerPair) {
  InitCustomControls(nullptr);
  Owner owner;
  owner.ReplaceReference(0, CreateParameterBlock2(&pointDesc, &owner));
  owner.block->SetValue(7, 0, Point3(0.25f, 0.5f, 0.75f));
  using kwin32::testing::TemplateItem;
  std::vector<TemplateItem> items;
  // Axis 1, for example, gets edit 2003 at x 50 and spinner 2004 at x 80, matching the order in
  // pointIds.
  for (WORD axis = 0; axis < 3; ++axis) {
    items.push_back({WS_VISIBLE, static_cast<short>(10 + 40 * axis), 4, 28, 10, static_cast<WORD>(2001 + 2 * axis), 0,
                     "CustEdit", "title"});
    items.push_back({WS_VISIBLE, static_cast<short>(40 + 40 * axis), 4, 8, 10, static_cast<WORD>(2002 + 2 * axis), 0,
                     "SpinnerControl", ""});
  }
  HGLOBAL block =
      kwin32::testing::templateBlock(kwin32::testing::writeTemplate(true, "", items, WS_CHILD | DS_SETFONT));
  HeadlessRendParams dialog;
  IParamMap2 *map =
      CreateRParamMap2(owner.block, &dialog, nullptr, static_cast<const DLGTEMPLATE *>(block), "Point", 0);
  ASSERT_NE(map, nullptr);
  char text[16];
  GetDlgItemTextA(map->GetHWnd(), 2005, text, sizeof text);
  EXPECT_STREQ(text, "0.750");
  // 2003 is the y field: -7 is clamped to -1, and the other two axes keep their values.
  kwin32::user::type(GetDlgItem(map->GetHWnd(), 2003), "-7\r");
  Point3 value = owner.block->GetPoint3(7);
  EXPECT_FLOAT_EQ(value.x, 0.25f);
  EXPECT_FLOAT_EQ(value.y, -1.0f);
  EXPECT_FLOAT_EQ(value.z, 0.75f);
  DestroyRParamMap2(map);
  GlobalFree(block);
}

TEST(CustomControls, ButtonDropGoesThroughItsManager) {
  InitCustomControls(nullptr);
  // Judges by the class ID passed in and not by the object, so one texture can be offered under
  // two types. Drop keeps a bare pointer.
  struct MaterialsOnly : DADMgr {
    SClass_ID GetDragType(HWND, POINT) override { return MATERIAL_CLASS_ID; }
    BOOL OkToDrop(ReferenceTarget *, HWND, HWND, POINT, SClass_ID type, BOOL) override {
      return type == MATERIAL_CLASS_ID;
    }
    ReferenceTarget *GetInstance(HWND, POINT, SClass_ID) override { return dropped; }
    void Drop(ReferenceTarget *thing, HWND, POINT, SClass_ID, DADMgr *, BOOL) override { dropped = thing; }
    ReferenceTarget *dropped = nullptr;
  } manager;
  HWND button = CreateWindowExA(0, "CustButton", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ICustButton *custom = GetICustButton(button);
  ASSERT_NE(custom, nullptr);
  EXPECT_FALSE(hosthooks::dropOnButton(button, nullptr, MATERIAL_CLASS_ID));
  custom->SetDADMgr(&manager);
  // Releasing the interface does not undo the setting: the window keeps the manager, as the drops
  // below show.
  ReleaseICustButton(custom);
  Texture texture;
  EXPECT_FALSE(hosthooks::dropOnButton(button, &texture, TEXMAP_CLASS_ID));
  EXPECT_EQ(manager.dropped, nullptr);
  EXPECT_TRUE(hosthooks::dropOnButton(button, &texture, MATERIAL_CLASS_ID));
  EXPECT_EQ(manager.dropped, &texture);
  EXPECT_EQ(GetISpinner(button), nullptr);
  // Destroyed while manager is still in scope, as the button refers to it.
  DestroyWindow(button);
}

TEST(CustomControls, SpinnerArrowsStepWithinLimitsAndIndeterminateClears) {
  InitCustomControls(nullptr);
  HWND spinner = CreateWindowExA(0, "SpinnerControl", "", 0, 0, 0, 8, 10, nullptr, nullptr, nullptr, nullptr);
  HWND edit = CreateWindowExA(0, "CustEdit", "", 0, 0, 0, 30, 10, nullptr, nullptr, nullptr, nullptr);
  ISpinnerControl *control = GetISpinner(spinner);
  control->SetLimits(0, 3, FALSE);
  control->SetScale(1.0f);
  control->LinkToEdit(edit, EDITTYPE_INT);
  control->SetValue(2, FALSE);
  // Blanks the linked field but keeps the value, so the next step starts from 2.
  control->SetIndeterminate(TRUE);
  char text[16];
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_STREQ(text, "");
  // The first click goes from 2 to 3, the second is held at the upper limit.
  for (int expected : {3, 3}) {
    // The control is 10 high: y 1 hits the upper arrow, and y 9 further down hits the lower one,
    // which steps from 3 back to 2.
    kwin32::user::clickAt(spinner, POINT{4, 1});
    EXPECT_EQ(control->GetIVal(), expected);
  }
  EXPECT_FALSE(control->IsIndeterminate());
  kwin32::user::clickAt(spinner, POINT{4, 9});
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_STREQ(text, "2");
  ReleaseISpinner(control);
  DestroyWindow(spinner);
  DestroyWindow(edit);
}

} // namespace
