// The renderer's rollouts in the headless host's render dialog, worked as a user works them:
// which rollouts show, what their lists and labels say, what their buttons do, the state rules
// and the renderer's reactions to changed settings.
#include "renderer/krenderparamdlg.h"

#include "foundation/klmaxrendprog.h"
#include "foundation/webstatic.h"
#include "host/customcontrols.h"
#include "host/exclist.h"
#include "host/hosthooks.h"
#include "host/parammap2.h"
#include "host/pbbitmap.h"
#include "host/primitives.h"
#include "host/rollupwindow.h"
#include "host/scene.h"
#include "host/stdmat.h"
#include "host/classdesc.h"
#include "host/paramblockdesc.h"
#include "renderer/krendermodule.h"
#include "renderer/rolloutdlgproc.h"
#include "renderer/rollouttable.h"
#include "sobrane/defaultkelovfb.h"
#include "rendererfixture.h"

#include <windialogtemplate.h>
#include <winhooks.h>
#include <winmodule.h>
#include <winpath.h>
#include <winuseraction.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// The module's resources, which this program exports in the loaded plug-in's place.
extern "C" const kwin32::ModuleResourceTable kwin32ModuleResources;

namespace {

using namespace settings;
namespace hooks = kwin32::hooks;
namespace user = kwin32::user;
namespace ids = rollouts::ids;
using rendertest::TestKernel;
using rendertest::TestKernelDesc;

// The helpers here address a control by rollout index and control id. They go from the renderer's
// open dialog to the rollout's parameter map, then to its window and the control in it, so they
// need openDialog() first. Settings travel the other way, through block(id), and a test compares
// the two sides.
class Rollouts : public rendertest::RendererFixture {
protected:
  // The hooks keep records of the dialogs and message boxes they answered, and the tests count
  // those records by size. Whatever an earlier test left behind would shift the counts, so the
  // records are emptied before each test. The base fixture goes first.
  void SetUp() override {
    RendererFixture::SetUp();
    InitCustomControls(nullptr);
    hooks::clearCommonDialogs();
    hooks::clearMessageBoxes();
    hooks::clearDialogs();
    hosthooks::clearExclusionListRequests();
  }
  // The dialog closes before the base fixture comes down, while the renderer that made it still
  // exists. The answers are then put back to their defaults. Some of them are lambdas that capture
  // a test's locals by reference, such as node and browsed, and these are gone once the test body
  // ends.
  void TearDown() override {
    closeDialog();
    hosthooks::setExclusionListAnswer(nullptr);
    hosthooks::setBrowserAnswer(nullptr);
    hosthooks::setFileOutputAnswer(nullptr);
    hooks::setMessageBoxAnswer(IDOK);
    RendererFixture::TearDown();
  }

  // Keeps the pointer the renderer returns so that closeDialog() can end exactly that dialog. The
  // second argument stays at its default here. Passing TRUE yields no dialog at all, as the first
  // fixture test checks.
  void openDialog() { dialog = renderer->CreateParamDialog(&renderDialog); }
  // Can be called repeatedly. The pointer is cleared after DeleteThis(), so the call in TearDown()
  // does nothing when a test has already closed its dialog, and a test may close and open again.
  void closeDialog() {
    if (dialog) dialog->DeleteThis();
    dialog = nullptr;
  }
  // Asks the renderer for its dialog instead of using the member dialog. The renderer's pointer
  // goes back to null on closing, so page() and what builds on it may be called only between
  // openDialog() and closeDialog().
  KRenderParamDlg* rollouts() { return renderer->getParamDlg(); }
  // Null when the rollout is not shown. The handle is looked up on each call and should not be
  // kept across a change of engine or sampler, because such a change adds and removes pages.
  HWND page(int index) {
    IParamMap2* map = rollouts()->getMap(index);
    return map ? map->GetHWnd() : nullptr;
  }
  HWND control(int index, int id) { return GetDlgItem(page(index), id); }
  // The command a control sends, whatever state the rules left it in.
  void command(int index, int id, int code = BN_CLICKED) {
    // WM_COMMAND carries the notification code in the high word of wParam and the control id in
    // the low word. BN_CLICKED is 0, so a plain click sends just the id. SendMessage returns after
    // the page has handled the command, which lets a test check the outcome on the next line.
    SendMessageA(page(index), WM_COMMAND, static_cast<WPARAM>(code << 16 | id), reinterpret_cast<LPARAM>(control(index, id)));
  }
  std::string text(int index, int id) {
    // The buffer must hold the longest name a label can show in these tests, the 511 characters of
    // the chooser test. GetDlgItemText cuts longer text to the buffer, and a comparison would then
    // fail on a shortened string.
    char value[1024] = "";
    GetDlgItemTextA(page(index), id, value, sizeof value);
    return value;
  }
  std::vector<std::string> items(int index, int id) {
    HWND combo = control(index, id);
    std::vector<std::string> texts;
    // The texts come back in list order, so position i in the result is the index that
    // CB_GETCURSEL reports and pickComboItem() takes. An empty list gives an empty vector.
    const auto count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char item[256] = "";
      // CB_GETLBTEXT is given no buffer length, so the 256 characters have to be enough for the
      // longest list entry plus its terminator.
      SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
      texts.emplace_back(item);
    }
    return texts;
  }
  // Zero-based, and CB_ERR, which is -1, when nothing is selected. Tests that use the result as an
  // index into items() rely on a selection being there.
  int selection(int index, int id) { return static_cast<int>(SendMessageA(control(index, id), CB_GETCURSEL, 0, 0)); }
  bool enabled(int index, int id) { return IsWindowEnabled(control(index, id)) != FALSE; }
  // Shown by the rollout, whether or not its page is rolled up.
  bool visible(int index, int id) { return (GetWindowLongPtrA(control(index, id), GWL_STYLE) & WS_VISIBLE) != 0; }
  std::string str(BlockID id, ParamID param) {
    // The parameter may hold no string at all. Building a std::string from a null pointer is
    // undefined, so null is turned into the empty string, and unset and empty names compare alike.
    const char* value = block(id)->GetStr(param);
    return value ? value : "";
  }
  // Writes through the parameter block, as other code of the program would, not through a control.
  // With the dialog open this also sets off the renderer's reactions to the change, which the rule
  // tests depend on.
  void setInt(BlockID id, ParamID param, int value) { block(id)->SetValue(param, 0, value); }
  // The page of a title in the rollup, null when it shows none.
  HWND pageTitled(const std::string& title) {
    RollupWindow& rollup = renderDialog.rollup();
    for (int i = 0; i < rollup.GetNumPanels(); ++i)
      if (rollup.pageTitle(rollup.GetPanelDlg(i)) == title) return rollup.GetPanelDlg(i);
    return nullptr;
  }
  // Gives the table indices of the rollouts that have a map, in ascending order. The About rollout
  // is not part of the table and so does not appear here, although it takes a page in the rollup.
  std::vector<int> shownRollouts() {
    std::vector<int> shown;
    for (int i = 0; i < rollouts::rolloutCount; ++i)
      if (rollouts()->getMap(i)) shown.push_back(i);
    return shown;
  }

  // Outlives each dialog opened in it, so its rollup can be examined after closeDialog() to see
  // that the pages are gone.
  HeadlessRendParams renderDialog;
  // Null while no dialog is open. It is released through DeleteThis(), not with delete.
  RendParamDlg* dialog = nullptr;
};

// Each rollout's template holds every control of its block's parameters once, and no other
// resource of the module takes its id.
TEST(RolloutTemplates, HoldEveryControlOfTheirBlock) {
  // The key pairs type and id, so a dialog and a bitmap may share a number, while two dialogs may
  // not. insert() reports false in .second for a pair seen before, which is how a duplicate shows.
  std::set<std::pair<WORD, WORD>> seen;
  for (int i = 0; i < kwin32ModuleResources.count; ++i) {
    const kwin32::ModuleResource& resource = kwin32ModuleResources.entries[i];
    if (resource.type == kwin32::resourceTypeDialog || resource.type == kwin32::resourceTypeBitmap) {
      EXPECT_TRUE(seen.insert({resource.type, resource.id}).second) << resource.type << " " << resource.id;
    }
  }
  ClassDesc2* desc = GetKRenderDesc();
  // An ASSERT inside this lambda returns from the lambda alone. A rollout whose template is
  // missing or can't be parsed fails the test, yet the remaining rollouts are still checked.
  auto check = [&](const rollouts::Rollout& rollout) {
    const kwin32::ModuleResource* resource =
        kwin32::findModuleResource(nullptr, kwin32::resourceTypeDialog, rollout.templateId);
    ASSERT_NE(resource, nullptr) << rollout.title;
    kwin32::DialogTemplate parsed;
    ASSERT_TRUE(kwin32::parseDialogTemplate(resource->data, resource->size, parsed)) << rollout.title;
    // A multiset keeps repeated ids, so the count below tells apart a control that is missing (0),
    // present once (1) and present twice (2). A plain set would hide the last case.
    std::multiset<DWORD> ids;
    for (const kwin32::DialogItem& item : parsed.items) ids.insert(item.id);
    ParamBlockDesc2* block = desc->GetParamBlockDescByID(rollout.block);
    ASSERT_NE(block, nullptr);
    for (int p = 0; p < block->Count(); ++p) {
      const ParamDef& def = block->paramDefAt(p);
      // Parameters without controls are passed over, whether their count is zero or their id array
      // is null. The null test has to come before the array is read in the body.
      for (int c = 0; c < def.ctrl_count && def.ctrl_IDs; ++c)
        EXPECT_EQ(ids.count(static_cast<DWORD>(def.ctrl_IDs[c])), 1u) << rollout.title << " " << def.ctrl_IDs[c];
    }
  };
  for (const rollouts::Rollout& rollout : rollouts::table) check(rollout);
  // The About rollout stands outside the table, so it needs its own call.
  check(rollouts::about);
  EXPECT_NE(kwin32::findModuleResource(nullptr, kwin32::resourceTypeBitmap, rollouts::aboutBitmapId), nullptr);
}

// The call with TRUE comes first, while the rollup is still empty, so that the panel count of 0
// proves it added nothing. The normal opening is then checked page by page against the rollout
// table and the remembered mask.
TEST_F(Rollouts, OpeningShowsTheRolloutsAtOpenWithTitlesCategoriesAndRememberedState) {
  EXPECT_EQ(renderer->CreateParamDialog(&renderDialog, TRUE), nullptr);
  EXPECT_EQ(renderDialog.rollup().GetNumPanels(), 0);

  openDialog();
  ASSERT_NE(dialog, nullptr);
  // The cast brings both sides to the base class, so the comparison is about the object itself:
  // the dialog handed to the host is the one the renderer keeps.
  EXPECT_EQ(static_cast<RendParamDlg*>(rollouts()), dialog);
  // Defaults: irradiance map and quasi-Monte Carlo GI engines, the adaptive subdivision sampler.
  EXPECT_EQ(shownRollouts(), (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 17}));
  RollupWindow& rollup = renderDialog.rollup();
  // The 14 rollouts listed above plus the About page, which has no table index.
  EXPECT_EQ(rollup.GetNumPanels(), 15);
  // Bit i stands for rollout i of the table. The mask is read through a static member and so lasts
  // beyond one dialog.
  const unsigned mask = KRenderParamDlg::getRememberedOpenMask();
  // 0x4 is bit 2, so the rollout with table index 2 has to be among those remembered as open.
  EXPECT_TRUE(mask & 0x4);
  for (int i : shownRollouts()) {
    HWND shown = page(i);
    EXPECT_EQ(rollup.pageTitle(shown), rollouts::table[i].title);
    // Categories in the rollup start at 4000, and the table holds only the offset from there. The
    // About page sits at 4000 itself, as checked below.
    EXPECT_EQ(rollup.pageCategory(shown), 4000 + rollouts::table[i].category) << i;
    // The shift binds tighter than the &, so this takes bit i of the mask. With a mask of 0x4, for
    // example, rollout 2 gives 1 and must be open, and rollout 3 gives 0 and must be rolled up.
    EXPECT_EQ(rollup.IsPanelOpen(rollup.GetPanelIndex(shown)) != FALSE, (mask >> i & 1) != 0) << i;
  }
  HWND about = pageTitled("About Kelo");
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(rollup.pageCategory(about), 4000);
  EXPECT_FALSE(rollup.IsPanelOpen(rollup.GetPanelIndex(about)));
  // Title and table index must lead to the same window, which ties pageTitled() to page().
  EXPECT_EQ(pageTitled("Kelo:: Image sampler (Antialiasing)"), page(rollouts::imageSampler));
}

// Closing the dialog adds the open rollouts to the remembered mask and takes none out. The first
// half shows a bit being set, and the second rolls the page up, closes, and finds it open again.
TEST_F(Rollouts, TeardownRemembersOpenRolloutsAndNeverForgetsThem) {
  openDialog();
  RollupWindow& rollup = renderDialog.rollup();
  // The mask outlasts single tests, so the page may already be open at this point, depending on
  // what ran before. The test therefore compares the page with its bit instead of expecting a
  // fixed state, and toggles it below only when it is closed.
  ASSERT_EQ(rollup.IsPanelOpen(rollup.GetPanelIndex(page(rollouts::environment))),
            (KRenderParamDlg::getRememberedOpenMask() >> rollouts::environment & 1) != 0);
  if (!rollup.IsPanelOpen(rollup.GetPanelIndex(page(rollouts::environment))))
    hosthooks::toggleRollupPage(&rollup, page(rollouts::environment));
  EXPECT_NE(renderer->getAboutLink(), nullptr);
  closeDialog();
  EXPECT_TRUE(KRenderParamDlg::getRememberedOpenMask() & (1u << rollouts::environment));
  // Closing has to clear what the renderer holds of the dialog, the dialog pointer and the About
  // link, and take the pages out of the rollup. A pointer left behind would refer to windows that
  // no longer exist.
  EXPECT_EQ(renderer->getParamDlg(), nullptr);
  EXPECT_EQ(renderer->getAboutLink(), nullptr);
  EXPECT_EQ(rollup.GetNumPanels(), 0);

  openDialog();
  EXPECT_TRUE(rollup.IsPanelOpen(rollup.GetPanelIndex(page(rollouts::environment))));
  // Rolls up a page whose bit is already set. The closing that follows must leave the bit alone,
  // so the next opening shows the page open although the user had closed it.
  hosthooks::toggleRollupPage(&rollup, page(rollouts::environment));
  closeDialog();
  openDialog();
  EXPECT_TRUE(rollup.IsPanelOpen(rollup.GetPanelIndex(page(rollouts::environment))));
}

// An engine's rollout shows while the primary or the secondary engine uses it. The two lists share
// the numbers 1 photon map, 2 quasi-Monte Carlo and 3 light cache, but 0 means irradiance map for
// the primary and none for the secondary. The start, 3 and 2, thus shows light cache and
// quasi-Monte Carlo.
TEST_F(Rollouts, TheRolloutSetFollowsTheEnginesAndTheSampler) {
  setInt(giBlockId, gi_on, 1);
  setInt(giBlockId, gi_primary_type, 3);
  setInt(giBlockId, gi_secondary_type, 2);
  openDialog();
  std::vector<int> shown = shownRollouts();
  // Captures shown by reference, so that assigning a new list to shown is enough for later calls
  // to see it. Forgetting to read shown again after a pick would test the old set.
  auto has = [&](int index) { return std::find(shown.begin(), shown.end(), index) != shown.end(); };
  EXPECT_TRUE(has(rollouts::lightCache));
  EXPECT_TRUE(has(rollouts::qmcGI));
  EXPECT_FALSE(has(rollouts::irradianceMap));
  EXPECT_FALSE(has(rollouts::photonMap));

  // Taken before the pick, so that the larger count further down proves the rollup was laid out
  // anew after its pages changed.
  const int layouts = renderDialog.rollup().layoutCount();
  // The primary engine goes from light cache to irradiance map. The light cache page must go, as
  // neither engine uses it now, while the quasi-Monte Carlo page stays for the secondary engine.
  user::pickComboItem(control(rollouts::gi, 1132), 0);
  EXPECT_EQ(block(giBlockId)->GetInt(gi_primary_type), 0);
  shown = shownRollouts();
  EXPECT_TRUE(has(rollouts::irradianceMap));
  EXPECT_TRUE(has(rollouts::qmcGI));
  EXPECT_FALSE(has(rollouts::lightCache));
  EXPECT_FALSE(has(rollouts::photonMap));
  EXPECT_GT(renderDialog.rollup().layoutCount(), layouts);

  // The secondary engine becomes the photon map. Quasi-Monte Carlo loses its last user and its
  // page with it.
  user::pickComboItem(control(rollouts::gi, 1127), 1);
  shown = shownRollouts();
  EXPECT_TRUE(has(rollouts::photonMap));
  EXPECT_FALSE(has(rollouts::qmcGI));

  // Ordered like the sampler list, so the list index doubles as the index here. Picking entry 1,
  // for example, must show adaptiveQMCSampler and hide the other two.
  const int samplers[3] = {rollouts::fixedSampler, rollouts::adaptiveQMCSampler, rollouts::adaptiveSubdivisionSampler};
  for (int type = 0; type < 3; ++type) {
    user::pickComboItem(control(rollouts::imageSampler, 291), type);
    shown = shownRollouts();
    for (int other = 0; other < 3; ++other) EXPECT_EQ(has(samplers[other]), other == type) << type;
  }
}

TEST_F(Rollouts, ListsShowTheirTextsInOrderAndTheSelection) {
  // Puts the light cache page on screen, since two of the cases below read lists on it. This and
  // the next settings are made before opening, so the lists have to take their selection from the
  // blocks as they fill.
  setInt(giBlockId, gi_secondary_type, 3);
  setInt(systemBlockId, system_previousRender, 3);
  // The color mapping parameters live in the block named by gbufferBlockId, though the rollout is
  // the colorMapping one. The value 6 is the seventh and last entry of its list.
  setInt(gbufferBlockId, colorMapping_type, 6);
  // The justification list is disabled while the frame stamp is off, as the "lockedRegion" rule
  // case shows, and this test picks an entry from it as a user would.
  setInt(systemBlockId, system_frameStamp_on, 1);
  openDialog();
  // The field selected is a zero-based position in texts. A case with the texts "None", "Nearest",
  // "Fixed" and selected 1 expects "Nearest".
  struct Case {
    int rollout;
    int control;
    std::vector<std::string> texts;
    int selected;
  };
  // Three of the selections come from the settings made above: 3 for the secondary engine, 3 for
  // the previous render and 6 for the color mapping. The others are the defaults of their
  // parameters, so changing a default means changing its row here.
  const Case cases[] = {
      {rollouts::system, ids::stampJustify, {"Left", "Center", "Right"}, 0},
      {rollouts::irradianceMap,
       987,
       {"Custom", "Very low", "Low", "Medium", "Medium - animation", "High", "High - animation", "Very high"},
       5},
      {rollouts::irradianceMap,
       1021,
       {"Weighted average (good/robust)", "Least squares fit (good/smooth)", "Delone triangulation (good/exact)",
        "Least squares w/ Voronoi weights (test)"},
       1},
      {rollouts::irradianceMap,
       1000,
       {"Quad-balanced (good)", "Nearest (draft)", "Overlapping (very good/fast)", "Density-based (best)"},
       3},
      {rollouts::colorMapping,
       ids::colorMappingType,
       {"Linear multiply", "Exponential", "HSV exponential", "Intensity exponential", "Gamma correction",
        "Intensity gamma", "Reinhard"},
       6},
      {rollouts::camera,
       709,
       {"Standard", "Spherical", "Cylindrical (point)", "Cylindrical (ortho)", "Box", "Fish eye",
        "Warped spherical (old-style)"},
       0},
      {rollouts::gi, 1132, {"Irradiance map", "Photon map", "Quasi-Monte Carlo", "Light cache"}, 0},
      {rollouts::gi, 1127, {"None", "Photon map", "Quasi-Monte Carlo", "Light cache"}, 3},
      {rollouts::lightCache, 1456, {"Screen", "World"}, 0},
      {rollouts::lightCache, 1477, {"None", "Nearest", "Fixed"}, 1},
      {rollouts::system, ids::previousRender, {"Unchanged", "Cross", "Fields", "Darken", "Blue"}, 3},
      {rollouts::system, ids::regionMeaning, {"Region W/H", "Region Count"}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(items(c.rollout, c.control), c.texts) << c.control;
    EXPECT_EQ(selection(c.rollout, c.control), c.selected) << c.control;
  }
  // The expected texts are taken from the renderer's own sequences rather than written out. The
  // list must follow their order, because the stored number is an index into them.
  std::vector<std::string> sequences;
  for (int i = 0; i < renderer->getRegionSequences().getCount(); ++i) {
    char name[128] = "";
    renderer->getRegionSequences().get(i)->getName(name, sizeof name);
    sequences.emplace_back(name);
  }
  EXPECT_EQ(sequences.size(), 6u);
  EXPECT_EQ(items(rollouts::system, ids::regionSequence), sequences);
  EXPECT_EQ(selection(rollouts::system, ids::regionSequence), 4);

  // Lists that no parameter owns store the user's choice.
  user::pickComboItem(control(rollouts::system, ids::regionSequence), 2);
  user::pickComboItem(control(rollouts::system, ids::regionMeaning), 1);
  user::pickComboItem(control(rollouts::system, ids::stampJustify), 2);
  user::pickComboItem(control(rollouts::colorMapping, ids::colorMappingType), 4);
  // The picks differ from what was selected before: sequence 4 became 2, meaning 0 became 1,
  // justification 0 became 2 and color mapping 6 became 4. A list that failed to store its choice
  // would keep the old number and be noticed.
  EXPECT_EQ(block(systemBlockId)->GetInt(system_region_sequence), 2);
  EXPECT_EQ(block(systemBlockId)->GetInt(system_region_meaning), 1);
  EXPECT_EQ(block(systemBlockId)->GetInt(system_frameStamp_justify), 2);
  EXPECT_EQ(block(gbufferBlockId)->GetInt(colorMapping_type), 4);
}

TEST_F(Rollouts, FileNamesAndCacheInformationShowAtOpen) {
  // The light cache page exists only while an engine uses it, and its auto save label is read
  // below.
  setInt(giBlockId, gi_secondary_type, 3);
  block(causticsBlockId)->SetValue(caustics_loadFileName, 0, "c:\\maps\\c.klpmap");
  block(frameBufferBlockId)->SetValue(output_splitfilename, 0, "c:\\out\\split.png");
  openDialog();
  // An empty name appears as "<None>" in the label, while the names set before opening appear in
  // full. Both forms have to be there at once, without any change after the dialog opened.
  EXPECT_EQ(text(rollouts::irradianceMap, ids::irradianceAutoSaveFile), "<None>");
  EXPECT_EQ(text(rollouts::caustics, ids::causticsAutoSaveFile), "<None>");
  EXPECT_EQ(text(rollouts::lightCache, ids::lightCacheAutoSaveFile), "<None>");
  EXPECT_EQ(text(rollouts::caustics, ids::causticsLoadFile), "c:\\maps\\c.klpmap");
  EXPECT_EQ(text(rollouts::frameBuffer, ids::splitFileLabel), "c:\\out\\split.png");
  // Nothing has been computed, so the counts are zero, but the text still has its full form. The
  // irradiance map puts the megabytes on the second line and the photon map on a third.
  EXPECT_EQ(text(rollouts::irradianceMap, ids::irradianceInfo), "0 samples\n0 bytes (0.0 MB)");
  EXPECT_EQ(text(rollouts::caustics, ids::causticsInfo),
            "Photon map has 0 samples\nPhoton map takes 0 bytes\n(0.0 MB)");
  // GetICustButton() hands out an interface that has to be given back with ReleaseICustButton(),
  // as at the end of the test.
  ICustButton* button = GetICustButton(control(rollouts::globalSwitches, 1513));
  ASSERT_NE(button, nullptr);
  // The button's drag and drop goes through an object the renderer owns. The addresses are
  // compared, so a copy of it would not do.
  EXPECT_EQ(button->GetDADMgr(), &renderer->getOverrideMtlDrop());
  ReleaseICustButton(button);
}

TEST_F(Rollouts, AboutRolloutShowsTheVersionAndItsHyperlink) {
  openDialog();
  // Found by its title, because the About page has no index for page() to take.
  HWND about = pageTitled("About Kelo");
  char version[64] = "";
  GetDlgItemTextA(about, ids::aboutVersion, version, sizeof version);
  EXPECT_STREQ(version, "Kelo Oxa 1.5 RC5");
  WebStatic* link = renderer->getAboutLink();
  ASSERT_NE(link, nullptr);
  // hitTest() gives a link's index, or -1 where there is none. The two points that must hit, (2,
  // 241) and (201, 266), and the one that must miss, (100, 100), all lie within the picture's 205
  // by 270 pixels, so the miss comes from the link areas and not from the picture's edge.
  EXPECT_GE(link->hitTest(2, 241), 0);
  EXPECT_GE(link->hitTest(4 + 197, 255 + 11), 0);
  EXPECT_EQ(link->hitTest(100, 100), -1);
  // The picture took the size of bitmap 172.
  RECT rect{};
  // GetWindowRect gives screen coordinates, which depend on where the dialog stands, so only the
  // differences are compared.
  GetWindowRect(GetDlgItem(about, ids::aboutPicture), &rect);
  EXPECT_EQ(rect.right - rect.left, 205);
  EXPECT_EQ(rect.bottom - rect.top, 270);
}

// One filter kernel class of the host, and kernels of it with one parameter, or none.
class OneParamKernel : public TestKernel {
public:
  // With a single parameter, its name takes the first label, and the second and third rows stay
  // hidden.
  long GetNFilterParams() override { return 1; }
  const char* GetFilterParamName(long) override { return "blur"; }
};
// A 2D kernel has a second size. The first parameter row is used for it, and so that row shows
// even though the kernel itself has no parameters.
class PlainKernel2D : public TestKernel {
public:
  PlainKernel2D() : TestKernel(true) {}
  long GetNFilterParams() override { return 0; }
};
// Its class ID sets it apart from the two kernel classes the test registers. No parameter row is
// expected for it, although it inherits the parameters of TestKernel.
class UnlistedKernel : public TestKernel {
public:
  Class_ID ClassID() override { return Class_ID(0x7e57, 9); }
};

TEST_F(Rollouts, FilterKernelListAndItsParameters) {
  TestKernelDesc oneD(true, false), twoD(false, true);
  // Registered before the dialog opens, as the list read below has to name both classes.
  rendertest::RegisteredKernels registered({&oneD, &twoD});
  // Starts with a 2D kernel, so that the list must select "TestKernel2D" and the later pick of the
  // other class is a real change.
  renderer->ReplaceReference(KRender::filterKernelRef, new TestKernel(true));
  openDialog();
  const std::vector<std::string> names = items(rollouts::imageSampler, ids::filterKernel);
  EXPECT_NE(std::find(names.begin(), names.end(), "TestKernel"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "TestKernel2D"), names.end());
  EXPECT_EQ(names[static_cast<size_t>(selection(rollouts::imageSampler, ids::filterKernel))], "TestKernel2D");
  EXPECT_EQ(text(rollouts::imageSampler, ids::filterComment), "test kernel");
  // For a 2D kernel the first row holds the height, and the kernel's own parameters move down by
  // one, so "parameter" lands in row B. After the switch to the 1D class below, the same text
  // appears in row A.
  EXPECT_EQ(text(rollouts::imageSampler, rollouts::labelId(filter_paramA)), "Size Y:");
  EXPECT_EQ(text(rollouts::imageSampler, rollouts::labelId(filter_paramB)), "parameter");
  EXPECT_TRUE(visible(rollouts::imageSampler, 314));

  // Choosing the other class makes a kernel of it.
  const auto oneDItem = std::find(names.begin(), names.end(), "TestKernel") - names.begin();
  // The position was found by name because the list may hold other classes too. The renderer then
  // has to replace its kernel, which is why the pointer is fetched again instead of being kept.
  user::pickComboItem(control(rollouts::imageSampler, ids::filterKernel), static_cast<int>(oneDItem));
  ASSERT_NE(renderer->getFilterKernel(), nullptr);
  EXPECT_FALSE(renderer->getFilterKernel()->Is2DKernel());
  EXPECT_EQ(text(rollouts::imageSampler, rollouts::labelId(filter_paramA)), "parameter");
  EXPECT_FALSE(visible(rollouts::imageSampler, 332));
  EXPECT_EQ(text(rollouts::imageSampler, rollouts::labelId(filter_paramC)), "");

  // The three flags and the three labels stand for the rows of filter_paramA, filter_paramB and
  // filter_paramC. A hidden row must also have an empty label, so no old name is left over from
  // the kernel before.
  struct Case {
    TestKernel* kernel;
    bool aShown, bShown, cShown;
    const char *aLabel, *bLabel, *cLabel;
  };
  const Case cases[] = {
      {new OneParamKernel, true, false, false, "blur", "", ""},
      {new PlainKernel2D, true, false, false, "Size Y:", "", ""},
      {new UnlistedKernel, false, false, false, "", "", ""},
  };
  for (const Case& c : cases) {
    // Puts the kernel straight into the renderer's reference slot, without going through the list.
    // The test keeps no ownership of it and deletes none of the table's kernels itself.
    renderer->ReplaceReference(KRender::filterKernelRef, c.kernel);
    // The rules run again when the filter switch changes.
    setInt(imageSamplerBlockId, filter_on, 0);
    // Switching off and then on guarantees a change of value whatever the switch was before, and
    // leaves the filter on while the rows are checked.
    setInt(imageSamplerBlockId, filter_on, 1);
    EXPECT_EQ(visible(rollouts::imageSampler, 298), c.aShown);
    EXPECT_EQ(visible(rollouts::imageSampler, 314), c.bShown);
    EXPECT_EQ(visible(rollouts::imageSampler, 332), c.cShown);
    EXPECT_EQ(text(rollouts::imageSampler, rollouts::labelId(filter_paramA)), c.aLabel);
    EXPECT_EQ(text(rollouts::imageSampler, rollouts::labelId(filter_paramB)), c.bLabel);
    EXPECT_EQ(text(rollouts::imageSampler, rollouts::labelId(filter_paramC)), c.cLabel);
  }
  setInt(imageSamplerBlockId, filter_on, 0);
  EXPECT_FALSE(enabled(rollouts::imageSampler, ids::filterKernel));
  EXPECT_FALSE(enabled(rollouts::imageSampler, 278));
}

// The rule takes out four digits that stand directly before the extension: "gi0012.klmap" becomes
// "gi.klmap". Three digits stay, and so do digits followed by a letter or by a further dot. A name
// without an extension is left as it is. A name of digits alone, "0012.klmap", shrinks to
// ".klmap".
TEST(RolloutFiles, FrameNumberRule) {
  struct Case {
    const char* name;
    const char* result;
    bool removed;
  };
  const Case cases[] = {
      {"gi0012.klmap", "gi.klmap", true},   {"gi.klmap", "gi.klmap", false},
      {"c:\\maps\\a0001.klmap", "c:\\maps\\a.klmap", true}, {"012.klmap", "012.klmap", false},
      {"0012.klmap", ".klmap", true},       {"ab12x4.klmap", "ab12x4.klmap", false},
      {"gi0012", "gi0012", false},          {"gi0012.a.klmap", "gi0012.a.klmap", false},
  };
  for (const Case& c : cases) {
    // A copy, since removeFrameNumber() edits the string in place. Its result says whether
    // anything was cut. When it returns false the name must be unchanged, which the second check
    // covers through result.
    std::string name = c.name;
    EXPECT_EQ(removeFrameNumber(name), c.removed) << c.name;
    EXPECT_EQ(name, c.result);
  }
}

// One button that opens a file chooser, with what the chooser must show and where the chosen name
// must go. The file name is stored in param of block. Where a label or an auto save switch belongs
// to the button, they have to follow.
struct ChooserCase {
  int rollout;
  WORD button;
  const char* title;
  bool save;
  // The visible text of the first filter. The second is expected to be all files, "*.*", in each
  // case and is therefore not a field.
  const char* firstFilter;
  const char* extension;
  BlockID block;
  ParamID param;
  int label;           // 0: none shows the name
  ParamID autoSave;    // 0: no switch goes on
};

class RolloutChoosers : public Rollouts, public ::testing::WithParamInterface<ChooserCase> {};

// Cancel is tried before OK. In this order the stored name is still the initial one, and the
// cancelled chooser must leave it so. Only afterwards does the chosen name go in.
TEST_P(RolloutChoosers, OkStoresTheNameAndCancelLeavesIt) {
  const ChooserCase& c = GetParam();
  // The photon map page needs the photon map as an engine (1), and the light cache page needs the
  // light cache (3). The primary engine keeps its default, the irradiance map, so that page is
  // present in both arrangements.
  setInt(giBlockId, gi_secondary_type, c.rollout == rollouts::photonMap ? 1 : 3);
  openDialog();
  // A name of 511 characters is the longest the choosers take.
  const std::string chosen = "c:\\maps\\" + std::string(511 - 8 - 1 - std::strlen(c.extension), 'n') + "." +
                             c.extension;
  // "c:\maps\" has 8 characters. With the extension "klmap" there are 511 - 8 - 1 - 5 = 497
  // letters n, and 8 + 497 + 1 + 5 makes 511 again. The check guards the sum if the path above is
  // ever edited.
  ASSERT_EQ(chosen.size(), 511u);
  ASSERT_NE(page(c.rollout), nullptr);
  const std::string before = str(c.block, c.param);
  // An empty optional answers the next chooser with Cancel. The answer must be queued before the
  // command, because the chooser opens and closes within it.
  hooks::queueFileDialogAnswer(std::nullopt);
  command(c.rollout, c.button);
  EXPECT_EQ(str(c.block, c.param), before);

  hooks::queueFileDialogAnswer(chosen);
  command(c.rollout, c.button);
  const std::vector<hooks::FileDialogRecord> asked = hooks::fileDialogs();
  // Both choosers are on record, the cancelled one and the accepted one. The details are checked
  // on the last.
  ASSERT_EQ(asked.size(), 2u);
  const hooks::FileDialogRecord& last = asked.back();
  EXPECT_EQ(last.title, c.title);
  EXPECT_EQ(last.save, c.save);
  ASSERT_EQ(last.filters.size(), 2u);
  EXPECT_EQ(last.filters[0].first, c.firstFilter);
  EXPECT_EQ(last.filters[1].second, "*.*");
  EXPECT_EQ(last.defaultExtension, c.extension);
  // The prompt before overwriting belongs to saving, so the flag must be set for a save chooser
  // and absent for an open one.
  EXPECT_EQ((last.flags & OFN_OVERWRITEPROMPT) != 0, c.save);
  EXPECT_EQ(str(c.block, c.param), chosen);
  if (c.label) {
    EXPECT_EQ(text(c.rollout, c.label), chosen);
  }
  // Choosing a name for auto save also switches auto save on, so that the user's choice takes
  // effect without a second click.
  if (c.autoSave) {
    EXPECT_EQ(block(c.block)->GetInt(c.autoSave), 1);
  }
}

// The button that loads an irradiance map is not among the rows, as it may change the chosen name
// and the mode and has its own test. Titles are compared to the letter, including the space at the
// end of "Save Kelo image file ".
INSTANTIATE_TEST_SUITE_P(
    Commands, RolloutChoosers,
    ::testing::Values(
        ChooserCase{rollouts::irradianceMap, ids::irradianceAutoSaveBrowse, "Auto save irradiance map", true,
                    "Irradiance map (*.klmap)", "klmap", irradianceMapBlockId, adv_irradmap_autoSaveFileName,
                    ids::irradianceAutoSaveFile, adv_irradmap_autoSave},
        ChooserCase{rollouts::photonMap, ids::photonBrowse, "Choose photon map file", false, "Photon map (*.klpmap)",
                    "klpmap", photonMapBlockId, photonMap_loadFileName, 0, 0},
        ChooserCase{rollouts::photonMap, ids::photonAutoSaveBrowse, "Auto save global photon map", true,
                    "Photon map (*.klpmap)", "klpmap", photonMapBlockId, photonMap_autoSaveFileName,
                    ids::photonAutoSaveFile, photonMap_autoSave},
        ChooserCase{rollouts::caustics, ids::causticsBrowse, "Choose photon map file", false, "Photon map (*.klpmap)",
                    "klpmap", causticsBlockId, caustics_loadFileName, ids::causticsLoadFile, 0},
        ChooserCase{rollouts::caustics, ids::causticsAutoSaveBrowse, "Auto save caustics photon map", true,
                    "Photon map (*.klpmap)", "klpmap", causticsBlockId, caustics_autoSaveFileName,
                    ids::causticsAutoSaveFile, casutics_autoSave},
        ChooserCase{rollouts::lightCache, ids::lightCacheBrowse, "Choose a lightmap file", false,
                    "Light cache (*.kllmap)", "kllmap", lightCacheBlockId, lightcache_loadFileName, 0, 0},
        ChooserCase{rollouts::lightCache, ids::lightCacheAutoSaveBrowse, "Auto save lightmap", true,
                    "Light cache (*.kllmap)", "kllmap", lightCacheBlockId, lightcache_autoSaveFileName,
                    ids::lightCacheAutoSaveFile, lightcache_autoSave},
        ChooserCase{rollouts::frameBuffer, ids::rawBrowse, "Save Kelo image file ", true, "Kelo image files(*.klimg)",
                    "klimg", frameBufferBlockId, output_rawFileName, 0, 0}));

// One button that saves a computed cache: the chooser's title, the parameter that takes the file
// name and the text of the report when saving fails.
struct SaveCase {
  int rollout;
  WORD button;
  const char* title;
  BlockID block;
  ParamID param;
  const char* message;
};

class RolloutCacheSaves : public Rollouts, public ::testing::WithParamInterface<SaveCase> {};

// The name is stored before the save is known to have worked, so it stays in the parameter even
// though an error is reported. A cancelled chooser must not attempt a save at all, and hence shows
// no message.
TEST_P(RolloutCacheSaves, AFailedSaveIsReportedNamingItsCache) {
  const SaveCase& c = GetParam();
  setInt(giBlockId, gi_secondary_type, c.rollout == rollouts::photonMap ? 1 : 3);
  openDialog();
  hooks::queueFileDialogAnswer(std::string("c:\\maps\\saved.bin"));
  command(c.rollout, c.button);
  ASSERT_EQ(hooks::fileDialogs().size(), 1u);
  EXPECT_EQ(hooks::fileDialogs()[0].title, c.title);
  EXPECT_TRUE(hooks::fileDialogs()[0].save);
  EXPECT_EQ(str(c.block, c.param), "c:\\maps\\saved.bin");
  // Nothing was computed, so there is no cache to save.
  const std::vector<hooks::MessageBoxRecord> boxes = hooks::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, c.message);
  EXPECT_EQ(boxes[0].caption, "Kelo error");
  // The type word combines icon and button bits. Masking with MB_ICONWARNING leaves just the icon
  // part to compare.
  EXPECT_EQ(boxes[0].type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));

  // Emptied so that the check after the cancelled chooser sees only messages from that second
  // command.
  hooks::clearMessageBoxes();
  hooks::queueFileDialogAnswer(std::nullopt);
  command(c.rollout, c.button);
  EXPECT_TRUE(hooks::messageBoxes().empty());
}

// Global photon map and caustics use the same chooser title, "Save photon map", so only the stored
// parameter and the message tell the two apart. The messages are compared letter by letter with
// what the renderer shows.
INSTANTIATE_TEST_SUITE_P(
    Commands, RolloutCacheSaves,
    ::testing::Values(SaveCase{rollouts::irradianceMap, ids::irradianceSave, "Save irradiance map",
                               irradianceMapBlockId, adv_irradmap_saveFileName,
                               "An error occured while saving the irradiance map"},
                      SaveCase{rollouts::photonMap, ids::photonSave, "Save photon map", photonMapBlockId,
                               photonMap_saveFileName, "An error occured while saving the global photon map"},
                      SaveCase{rollouts::caustics, ids::causticsSave, "Save photon map", causticsBlockId,
                               caustics_saveFileName, "An error occured while saving the caustics photon map"},
                      SaveCase{rollouts::lightCache, ids::lightCacheSave, "Save light cache", lightCacheBlockId,
                               lightcache_saveFileName, "An error occured while saving the light cache"}));

// Loading a map can change the mode. From mode 0, a numbered file such as "gi0012.klmap" leads to
// mode 7, and an unnumbered one leads to mode 2. Modes 2 and 7 stay as they are whatever the name,
// though the number is still cut from it.
TEST_F(Rollouts, IrradianceMapBrowseAppliesTheFrameNumberRule) {
  openDialog();
  struct Case {
    int mode;
    const char* chosen;
    const char* stored;
    int modeAfter;
  };
  const Case cases[] = {
      {0, "c:\\gi\\gi0012.klmap", "c:\\gi\\gi.klmap", 7},
      {0, "c:\\gi\\gi.klmap", "c:\\gi\\gi.klmap", 2},
      {2, "c:\\gi\\gi0012.klmap", "c:\\gi\\gi.klmap", 2},
      {7, "c:\\gi\\gi.klmap", "c:\\gi\\gi.klmap", 7},
  };
  for (const Case& c : cases) {
    // The name goes in before the mode. Setting mode 2 or 7 with no file set would open a chooser
    // of its own, as the notification test shows. The same name must then appear as the initial
    // name of the browse chooser.
    block(irradianceMapBlockId)->SetValue(adv_irradmap_loadFileName, 0, "c:\\gi\\old.klmap");
    setInt(irradianceMapBlockId, adv_irradmap_mode, c.mode);
    // Clears the records for each row, so that exactly one chooser, the one opened by the command,
    // is counted below.
    hooks::clearCommonDialogs();
    hooks::queueFileDialogAnswer(std::string(c.chosen));
    command(rollouts::irradianceMap, ids::irradianceBrowse);
    ASSERT_EQ(hooks::fileDialogs().size(), 1u);
    EXPECT_EQ(hooks::fileDialogs()[0].title, "Choose irradiance map file");
    EXPECT_FALSE(hooks::fileDialogs()[0].save);
    EXPECT_EQ(hooks::fileDialogs()[0].initialName, "c:\\gi\\old.klmap");
    EXPECT_EQ(str(irradianceMapBlockId, adv_irradmap_loadFileName), c.stored) << c.chosen;
    EXPECT_EQ(block(irradianceMapBlockId)->GetInt(adv_irradmap_mode), c.modeAfter) << c.chosen;
  }
}

TEST_F(Rollouts, ButtonsOpenWhatTheyName) {
  openDialog();
  // The first round answers No and checks the question itself. The second answers Yes and checks
  // that the reset was carried out.
  hooks::setMessageBoxAnswer(IDNO);
  command(rollouts::irradianceMap, ids::irradianceReset);
  ASSERT_EQ(hooks::messageBoxes().size(), 1u);
  EXPECT_EQ(hooks::messageBoxes()[0].text, "Do you want to clear the irradiance map?");
  EXPECT_EQ(hooks::messageBoxes()[0].caption, "Kelo");
  // The lowest four bits hold the button set. The rest of the word, such as the icon, is masked
  // off.
  EXPECT_EQ(hooks::messageBoxes()[0].type & 0xF, static_cast<UINT>(MB_YESNO));
  hooks::setMessageBoxAnswer(IDYES);
  // The label already reads zero samples, so it is blanked first. Its text can only come back if
  // the command with Yes refreshed it.
  SetDlgItemTextA(page(rollouts::irradianceMap), ids::irradianceInfo, "");
  command(rollouts::irradianceMap, ids::irradianceReset);
  EXPECT_EQ(text(rollouts::irradianceMap, ids::irradianceInfo), "0 samples\n0 bytes (0.0 MB)");

  // Button i must set the size in row i of outputSizes, so the two arrays have to stay in the same
  // order.
  for (int i = 0; i < 6; ++i) {
    command(rollouts::frameBuffer, ids::sizeButtons[i]);
    EXPECT_EQ(block(frameBufferBlockId)->GetInt(output_width), rollouts::outputSizes[i].width);
    EXPECT_EQ(block(frameBufferBlockId)->GetInt(output_height), rollouts::outputSizes[i].height);
  }
  EXPECT_EQ(rollouts::outputSizes[5].caption, std::string("2048x1536"));

  auto* window = static_cast<KUtils::DefaultKeloVFB*>(renderer->getVFB());
  ASSERT_NE(window, nullptr);
  // Hidden first, because a window already on show would not prove that the button does anything.
  window->show(0);
  command(rollouts::frameBuffer, ids::showLastVFB);
  EXPECT_EQ(window->isShown(), 1);

  LOGFONTA font{};
  font.lfHeight = -16;
  std::strcpy(font.lfFaceName, "Stamp Sans");
  hooks::queueFontDialogAnswer(font);
  command(rollouts::system, ids::stampFont);
  EXPECT_STREQ(renderer->getStampFont().lfFaceName, "Stamp Sans");
  // A cancelled font chooser must leave the font chosen before, not reset it.
  hooks::queueFontDialogAnswer(std::nullopt);
  command(rollouts::system, ids::stampFont);
  EXPECT_STREQ(renderer->getStampFont().lfFaceName, "Stamp Sans");

  hooks::clearDialogs();
  // The captions are compared as an ordered list, so the order of these four commands is part of
  // the expectation.
  command(rollouts::system, ids::presets);
  command(rollouts::system, ids::objectSettings);
  command(rollouts::system, ids::lightSettings);
  command(rollouts::system, ids::serverSettings);
  std::vector<std::string> captions;
  for (const hooks::DialogRecord& record : hooks::dialogs()) captions.push_back(record.caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"Kelo presets", "Kelo object properties", "Kelo light properties",
                                                "Kelo distributed rendering settings"}));

  const std::string logBefore = str(systemBlockId, system_keloLog_file);
  hooks::queueFileDialogAnswer(std::nullopt);
  command(rollouts::system, ids::logBrowse);
  ASSERT_EQ(hooks::fileDialogs().size(), 1u);
  EXPECT_EQ(hooks::fileDialogs()[0].title, "Kelo log file");
  EXPECT_EQ(hooks::fileDialogs()[0].defaultExtension, "txt");
  EXPECT_EQ(str(systemBlockId, system_keloLog_file), logBefore);
}

TEST_F(Rollouts, OverrideMaterialExcludesAndSplitChannels) {
  openDialog();
  HostScene scene;
  INode* node = scene.CreateObjectNode(CreateSphereObject(1.0f, 8), "ball");
  // The answer adds the node to the list and then returns false, which stands for Cancel. The list
  // offered is the renderer's own, as checked further down, so an edit made before Cancel must not
  // remain in it.
  hosthooks::setExclusionListAnswer([&](ExclList& list) {
    list.AddNode(node);
    return false;
  });
  command(rollouts::globalSwitches, ids::overrideExclude);
  EXPECT_EQ(renderer->getOverrideExcludes().Count(), 0);
  hosthooks::setExclusionListAnswer([&](ExclList& list) {
    list.AddNode(node);
    return true;
  });
  command(rollouts::globalSwitches, ids::overrideExclude);
  ASSERT_EQ(renderer->getOverrideExcludes().Count(), 1);
  EXPECT_EQ(renderer->getOverrideExcludes()[0], node);
  ASSERT_EQ(hosthooks::exclusionListRequests().size(), 2u);
  EXPECT_EQ(hosthooks::exclusionListRequests()[0].list, &renderer->getOverrideExcludes());

  // Older hosts browse for the material in the rollout too, newer ones only through the map.
  auto* material = new StdMat2;
  // Counts how often a material is asked for, which is the point of the two commands below. The
  // final material alone would be the same in both cases.
  int browsed = 0;
  hosthooks::setBrowserAnswer([&](ParamType2) -> ReferenceTarget* {
    ++browsed;
    return material;
  });
  command(rollouts::globalSwitches, 1513);
  EXPECT_EQ(browsed, 1);
  Interface* core = GetCOREInterface();
  // The version is a property of the host as a whole and not of this test, so it is saved here and
  // put back straight after the command.
  const DWORD version = core->getHostVersion();
  core->setHostVersion(6000u << 16);
  command(rollouts::globalSwitches, 1513);
  core->setHostVersion(version);
  // One browse with the version as it was and two with 6000 in the high word, where the rollout
  // and the map each ask: 1 + 2 = 3.
  EXPECT_EQ(browsed, 3);
  EXPECT_EQ(block(globalSwitchesBlockId)->GetReferenceTarget(options_overrideMtl_mtl), material);

  hosthooks::setFileOutputAnswer([](const std::string&) { return std::optional<std::string>("c:\\out\\channels.png"); });
  command(rollouts::frameBuffer, ids::splitBrowse);
  EXPECT_EQ(str(frameBufferBlockId, output_splitfilename), "c:\\out\\channels.png");
  // The chosen file is kept in two places, as a name and as a bitmap that carries the output
  // settings, and both must name the same file.
  auto* picked = static_cast<PBBitmap*>(block(frameBufferBlockId)->GetReferenceTarget(output_splitbitmap));
  ASSERT_NE(picked, nullptr);
  EXPECT_STREQ(picked->bi.Name(), "c:\\out\\channels.png");
  EXPECT_EQ(text(rollouts::frameBuffer, ids::splitFileLabel), "c:\\out\\channels.png");
  hosthooks::setFileOutputAnswer([](const std::string&) { return std::optional<std::string>(); });
  command(rollouts::frameBuffer, ids::splitBrowse);
  EXPECT_EQ(str(frameBufferBlockId, output_splitfilename), "c:\\out\\channels.png");
  // Takes the material out of the block before the test ends. The cast chooses the overload for
  // reference targets, since a bare nullptr would also fit the overload for strings.
  block(globalSwitchesBlockId)->SetValue(options_overrideMtl_mtl, 0, static_cast<ReferenceTarget*>(nullptr));
}

TEST_F(Rollouts, IrradiancePresets) {
  IParamBlock2* irradiance = block(irradianceMapBlockId);
  EXPECT_EQ(irradiance->GetInt(gi_irradmap_preset), 5);
  // The controls of the irradiance map, the preset list included, are disabled while GI is off.
  setInt(giBlockId, gi_on, 1);
  openDialog();
  EXPECT_EQ(items(rollouts::irradianceMap, 987)[static_cast<size_t>(selection(rollouts::irradianceMap, 987))], "High");
  // A preset other than "Custom" owns its values, so the user can't edit this one until the preset
  // is given up.
  EXPECT_FALSE(enabled(rollouts::irradianceMap, 456));

  // Another preset is applied before "High". The values are then different from the expected ones,
  // for instance a blur of 32 instead of 0, and choosing 5 has to write them again.
  user::pickComboItem(control(rollouts::irradianceMap, 987), 1);
  EXPECT_EQ(irradiance->GetInt(gi_irradmap_maxRate), -3);
  EXPECT_FLOAT_EQ(irradiance->GetFloat(gi_irradmap_blurGI), 32.0f);
  user::pickComboItem(control(rollouts::irradianceMap, 987), 5);
  EXPECT_EQ(irradiance->GetInt(gi_irradmap_minRate), -3);
  EXPECT_EQ(irradiance->GetInt(gi_irradmap_maxRate), 0);
  EXPECT_FLOAT_EQ(irradiance->GetFloat(gi_irradmap_colorThreshold), 0.3f);
  EXPECT_FLOAT_EQ(irradiance->GetFloat(gi_irradmap_normalThreshold), 0.1f);
  EXPECT_FLOAT_EQ(irradiance->GetFloat(gi_irradmap_distThreshold), 0.1f);
  EXPECT_EQ(irradiance->GetInt(adv_irradmap_calcInterpSamples), 10);
  EXPECT_FLOAT_EQ(irradiance->GetFloat(gi_irradmap_blurGI), 0.0f);
  EXPECT_EQ(irradiance->GetInt(gi_irradmap_preset), 5);
  EXPECT_EQ(selection(rollouts::irradianceMap, 987), 5);

  // A value the preset does not watch keeps it; each watched one makes it "Custom".
  irradiance->SetValue(adv_irradmap_calcInterpSamples, 0, 12);
  EXPECT_EQ(irradiance->GetInt(gi_irradmap_preset), 5);
  for (ParamID watched : rollouts::irradiancePresetWatched) {
    // Starts each round from "High", because the round before left the preset at "Custom" and a
    // further change would prove nothing.
    user::pickComboItem(control(rollouts::irradianceMap, 987), 5);
    ASSERT_EQ(irradiance->GetInt(gi_irradmap_preset), 5);
    // The accessors differ by type. Whole numbers drop by 1, so a minimum rate of -3 becomes -4,
    // and fractions rise by 0.05. Either is a real change from the preset's value.
    if (irradiance->GetParameterType(watched) == TYPE_INT)
      irradiance->SetValue(watched, 0, irradiance->GetInt(watched) - 1);
    else
      irradiance->SetValue(watched, 0, irradiance->GetFloat(watched) + 0.05f);
    EXPECT_EQ(irradiance->GetInt(gi_irradmap_preset), 0) << watched;
    // The parameter and the list must agree, and the controls that the preset had locked become
    // available again.
    EXPECT_EQ(selection(rollouts::irradianceMap, 987), 0) << watched;
    EXPECT_TRUE(enabled(rollouts::irradianceMap, 456));
  }
}

// A setting, then what the rollout's controls show.
struct RuleCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores,
  // and must differ from case to case.
  const char* name;
  int rollout;
  // Applied in the order given. A case may set the same parameter twice: "exponentialLabels" goes
  // to 6 and then to 1, so that the labels must change back from those of Reinhard.
  std::vector<std::tuple<BlockID, ParamID, int>> settings;
  // Pairs of control id and expected state. The empty default on this and the next two fields lets
  // a case leave out what it does not check.
  std::vector<std::pair<int, bool>> enabledControls = {};
  std::vector<std::pair<int, bool>> shownControls = {};
  std::vector<std::pair<int, std::string>> labels = {};
};

// GoogleTest finds this through the type of its argument and prints the case's name in messages
// instead of its raw bytes.
void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

class RolloutRules : public Rollouts, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RolloutRules, ControlsFollowTheSettings) {
  const RuleCase& c = GetParam();
  // These two settings bring up the light cache and the adaptive quasi-Monte Carlo sampler pages.
  // Without them the cases for those rollouts would have no window to examine.
  setInt(giBlockId, gi_secondary_type, 3);
  setInt(imageSamplerBlockId, imageSampler_type, 1);
  openDialog();
  // Each setting goes in while the dialog is open, so the renderer's reactions apply the rules.
  for (const auto& [id, param, value] : c.settings) setInt(id, param, value);
  for (const auto& [control, on] : c.enabledControls) EXPECT_EQ(enabled(c.rollout, control), on) << control;
  for (const auto& [control, on] : c.shownControls) EXPECT_EQ(visible(c.rollout, control), on) << control;
  for (const auto& [control, label] : c.labels) EXPECT_EQ(text(c.rollout, control), label) << control;
}

using rollouts::labelId;
constexpr BlockID FB = frameBufferBlockId;

// A case lists only the controls its rule is about. Several settings are there to fix a
// precondition rather than to be tested: "ownSize" switches the frame buffer on, as its size
// buttons are disabled without it, and "frameBufferOff" turns the host's size off, so the disabled
// buttons must come from the frame buffer switch.
INSTANTIATE_TEST_SUITE_P(
    States, RolloutRules,
    ::testing::Values(
        RuleCase{"sizeFromHost",
                 rollouts::frameBuffer,
                 {{FB, output_on, 1}, {FB, output_getsetsfrommax, 1}},
                 {{ids::sizeButtons[0], false}, {ids::sizeButtons[5], false}, {1099, false},
                  {labelId(output_aspect), false}, {1096, true}}},
        RuleCase{"ownSize",
                 rollouts::frameBuffer,
                 {{FB, output_on, 1}, {FB, output_getsetsfrommax, 0}},
                 {{ids::sizeButtons[0], true}, {1099, true}, {20312, true}}},
        RuleCase{"frameBufferOff",
                 rollouts::frameBuffer,
                 {{FB, output_on, 0}, {FB, output_getsetsfrommax, 0}},
                 {{1097, true}, {ids::sizeButtons[0], false}, {ids::showLastVFB, false}, {1405, false}}},
        RuleCase{"splitWithoutMemoryBuffer",
                 rollouts::frameBuffer,
                 {{FB, output_on, 1}, {FB, output_splitgbuffer, 1}, {FB, output_useram, 0}},
                 {{1614, false}, {ids::splitGroup, false}, {ids::splitBrowse, false}, {1615, false}}},
        RuleCase{"rawFile",
                 rollouts::frameBuffer,
                 {{FB, output_on, 1}, {FB, output_saveRawFile, 1}},
                 {{1105, true}, {ids::rawBrowse, true}, {1406, true}}},
        RuleCase{"depthAndOverride",
                 rollouts::globalSwitches,
                 {{globalSwitchesBlockId, options_reflectionRefraction, 1},
                  {globalSwitchesBlockId, options_limitDepth, 0},
                  {globalSwitchesBlockId, options_overrideMtl_on, 0}},
                 {{1033, true}, {1031, false}, {labelId(options_maxDepth), false}, {1513, false},
                  {ids::overrideExclude, false}}},
        RuleCase{"lightCacheWorldFixed",
                 rollouts::lightCache,
                 {{lightCacheBlockId, lightcache_scale, 1}, {lightCacheBlockId, lightcache_filter_type, 2}},
                 {},
                 {{ids::sampleSizePixels, false}, {ids::filterSizePixels, false}, {1435, true},
                  {labelId(lightcache_filter_size), true}, {1447, false}}},
        RuleCase{"lightCacheScreenNearest",
                 rollouts::lightCache,
                 {{lightCacheBlockId, lightcache_scale, 0}, {lightCacheBlockId, lightcache_filter_type, 1}},
                 {},
                 {{ids::sampleSizePixels, true}, {1435, false}, {1447, true}}},
        RuleCase{"lightCacheNoFilterFromFile",
                 rollouts::lightCache,
                 {{giBlockId, gi_on, 1}, {lightCacheBlockId, lightcache_filter_type, 0},
                  {lightCacheBlockId, lightcache_mode, 2}},
                 {{20286, false}, {ids::lightCacheAutoSaveBrowse, false}, {1472, true}, {1441, true}},
                 {{1435, false}, {1447, false}, {labelId(lightcache_interpSamples), false}}},
        RuleCase{"lightCacheWithoutGI",
                 rollouts::lightCache,
                 {{giBlockId, gi_on, 0}},
                 {{1441, false}, {labelId(lightcache_subdivs), false}}},
        RuleCase{"gammaLabels",
                 rollouts::colorMapping,
                 {{gbufferBlockId, colorMapping_type, 4}},
                 {},
                 {},
                 {{labelId(colorMapping_darkMult), "Multiplier:"}, {labelId(colorMapping_brightMult), "Inverse gamma:"}}},
        RuleCase{"reinhardLabels",
                 rollouts::colorMapping,
                 {{gbufferBlockId, colorMapping_type, 6}},
                 {},
                 {},
                 {{labelId(colorMapping_darkMult), "Multiplier:"}, {labelId(colorMapping_brightMult), "Burn value:"}}},
        RuleCase{"exponentialLabels",
                 rollouts::colorMapping,
                 {{gbufferBlockId, colorMapping_type, 6}, {gbufferBlockId, colorMapping_type, 1}},
                 {},
                 {},
                 {{labelId(colorMapping_darkMult), "Dark multiplier:"},
                  {labelId(colorMapping_brightMult), "Bright multiplier:"}}},
        RuleCase{"cylindricalCamera",
                 rollouts::camera,
                 {{cameraBlockId, camera_type, 3}, {cameraBlockId, dof_on, 1}, {cameraBlockId, dof_sides_on, 0}},
                 {{856, true}, {858, false}, {322, true}, {1525, false}}},
        RuleCase{"fishEyeWithoutBlur",
                 rollouts::camera,
                 {{cameraBlockId, camera_type, 5}, {cameraBlockId, moblur_on, 0}, {cameraBlockId, dof_on, 0}},
                 {{856, false}, {858, true}, {662, false}, {322, false}}},
        RuleCase{"lockedRegion",
                 rollouts::system,
                 {{systemBlockId, system_region_lockSize, 1}, {systemBlockId, system_frameStamp_on, 0}},
                 {{553, false}, {labelId(system_region_y), false}, {551, true}, {ids::stampFont, false},
                  {ids::stampJustify, false}}},
        RuleCase{"irradianceWithoutGI",
                 rollouts::irradianceMap,
                 {{giBlockId, gi_on, 0}},
                 {{456, false}, {987, false}, {ids::irradianceSave, false}}},
        RuleCase{"irradianceAnimationRendering",
                 rollouts::irradianceMap,
                 {{giBlockId, gi_on, 1}, {irradianceMapBlockId, adv_irradmap_mode, 7}},
                 {{913, true}, {1318, true}, {labelId(adv_irradmap_loadFileName), true}, {982, false},
                  {ids::irradianceAutoSaveBrowse, false}, {986, false}},
                 {},
                 {{ids::irradianceModeText,
                   "Uses the irradiance maps computed with the Animation (prepass) method to interpolate and "
                   "render a final animation with moving objects."}}},
        RuleCase{"irradianceSingleFrameCustom",
                 rollouts::irradianceMap,
                 {{giBlockId, gi_on, 1}, {irradianceMapBlockId, gi_irradmap_preset, 0},
                  {irradianceMapBlockId, adv_irradmap_autoSave, 0}, {irradianceMapBlockId, gi_irradmap_detail_on, 0}},
                 {{456, true}, {913, false}, {1318, false}, {982, true}, {970, false}, {909, false}}},
        RuleCase{"qmcThreshold",
                 rollouts::adaptiveQMCSampler,
                 {{adaptiveQMCSamplerBlockId, twoLevel_useQMCSamplerThresh, 1}},
                 {{20320, false}, {labelId(twoLevel_threshold), false}}},
        RuleCase{"displacementByEdgeLength",
                 rollouts::displacement,
                 {{displacementBlockId, displacement_overrideMax, 1}, {displacementBlockId, displacement_viewDependent, 0}},
                 {{ids::displacementPixels, false}, {1423, true}}},
        RuleCase{"displacementOff",
                 rollouts::displacement,
                 {{displacementBlockId, displacement_overrideMax, 0}},
                 {{1423, false}, {labelId(displacement_amount), false}, {1425, false}}},
        RuleCase{"causticsFromFile",
                 rollouts::caustics,
                 {{causticsBlockId, caustics_on, 1}, {causticsBlockId, caustics_mode, 1}},
                 {{974, false}, {975, false}, {ids::causticsAutoSaveBrowse, false}, {489, true}}},
        RuleCase{"environmentRefraction",
                 rollouts::environment,
                 {{environmentBlockId, environment_rr_on, 1}, {environmentBlockId, environment_refract_on, 0},
                  {environmentBlockId, environment_gi_on, 0}},
                 {{601, true}, {990, true}, {602, false}, {585, false}}},
        RuleCase{"giEngines",
                 rollouts::gi,
                 {{giBlockId, gi_on, 0}},
                 {{1132, false}, {labelId(gi_primary_type), false}, {386, true}}}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// Works through the renderer's reactions one by one with a single dialog. The later steps build on
// earlier ones: the file set by the first mode change is what keeps the second from asking.
TEST_F(Rollouts, NotifyReactsToTheWatchedChanges) {
  HostScene scene;
  INode* camera = scene.CreateObjectNode(CreateSphereObject(1.0f, 8), "view");
  renderer->ReplaceReference(KRender::viewNodeRef, camera, FALSE);
  Interval forever;
  PartID part = PART_ALL;
  // Calls the handler directly with the message the host sends when a referenced object is
  // deleted. The renderer must let go of the view node, or it would hold a pointer to something
  // gone.
  EXPECT_EQ(renderer->NotifyRefChanged(forever, camera, part, REFMSG_TARGET_DELETED), REF_SUCCEED);
  EXPECT_EQ(renderer->GetReference(KRender::viewNodeRef), nullptr);

  setInt(giBlockId, gi_on, 1);
  openDialog();
  IParamBlock2* system = block(systemBlockId);
  setInt(systemBlockId, system_region_lockSize, 1);
  ISpinnerControl* spinner = GetISpinner(control(rollouts::system, 552));
  ASSERT_NE(spinner, nullptr);
  // TRUE makes the spinner notify its page, so the value takes the same way into the parameter as
  // one set by the user.
  spinner->SetValue(48, TRUE);
  ReleaseISpinner(spinner);
  EXPECT_EQ(system->GetInt(system_region_x), 48);
  // With the size locked, a change of x is copied to y.
  EXPECT_EQ(system->GetInt(system_region_y), 48);
  setInt(systemBlockId, system_region_lockSize, 0);
  setInt(systemBlockId, system_region_x, 20);
  // The lock is off now, so x goes to 20 and y keeps the 48 from before.
  EXPECT_EQ(system->GetInt(system_region_y), 48);

  // Modes that read a file ask for one when none is set; the prepass mode saves its maps.
  IParamBlock2* irradiance = block(irradianceMapBlockId);
  // Queued ahead of the change, because the chooser opens inside the call that sets the mode.
  hooks::queueFileDialogAnswer(std::string("c:\\gi\\pass0003.klmap"));
  setInt(irradianceMapBlockId, adv_irradmap_mode, 2);
  ASSERT_EQ(hooks::fileDialogs().size(), 1u);
  EXPECT_EQ(hooks::fileDialogs()[0].title, "Load irradiance map");
  // The frame number rule holds for this chooser too: "pass0003.klmap" is stored as "pass.klmap".
  EXPECT_EQ(str(irradianceMapBlockId, adv_irradmap_loadFileName), "c:\\gi\\pass.klmap");
  // Every mode of the list can be chosen; with a file set, none is asked for.
  user::pickComboItem(control(rollouts::irradianceMap, 20328), 7);
  EXPECT_EQ(irradiance->GetInt(adv_irradmap_mode), 7);
  EXPECT_EQ(hooks::fileDialogs().size(), 1u);
  hooks::queueFileDialogAnswer(std::string("c:\\gi\\prepass.klmap"));
  setInt(irradianceMapBlockId, adv_irradmap_mode, 6);
  // The records add up over the test, so 2 means one further chooser since the last check. This
  // one asks where to save, and accepting a name also turns auto save on.
  ASSERT_EQ(hooks::fileDialogs().size(), 2u);
  EXPECT_EQ(hooks::fileDialogs()[1].title, "Auto save irradiance map");
  EXPECT_TRUE(hooks::fileDialogs()[1].save);
  EXPECT_EQ(irradiance->GetInt(adv_irradmap_autoSave), 1);
  EXPECT_EQ(str(irradianceMapBlockId, adv_irradmap_autoSaveFileName), "c:\\gi\\prepass.klmap");
  EXPECT_EQ(text(rollouts::irradianceMap, ids::irradianceAutoSaveFile), "c:\\gi\\prepass.klmap");

  // The label follows a change of its parameter while the dialog is open, and an emptied name goes
  // back to "<None>".
  block(causticsBlockId)->SetValue(caustics_loadFileName, 0, "");
  EXPECT_EQ(text(rollouts::caustics, ids::causticsLoadFile), "<None>");
  block(frameBufferBlockId)->SetValue(output_splitfilename, 0, "c:\\out\\x.png");
  EXPECT_EQ(text(rollouts::frameBuffer, ids::splitFileLabel), "c:\\out\\x.png");

  // The log moves to the file the setting names.
  const std::string logBefore = str(systemBlockId, system_keloLog_file);
  block(systemBlockId)->SetValue(system_keloLog_file, 0, "c:\\rolloutslog.txt");
  // Written after the name changed, so finding this line in the new file shows that the log itself
  // moved and not just the setting.
  rendererLog().logMessage(0, 1, "Moved log line.\n");
  EXPECT_NE(rendertest::readText(kwin32::mapPath("c:\\rolloutslog.txt")).find("Moved log line."),
            std::string::npos);
  // Sets the former log file again, which moves the log back, so that later output does not land
  // in this test's file.
  block(systemBlockId)->SetValue(system_keloLog_file, 0, logBefore.c_str());
}

// The path of a user: a scene, the dialog, settings changed through its controls, then a render.
TEST_F(Rollouts, SettingsChangedInTheDialogReachTheRender) {
  HostScene scene;
  scene.CreateObjectNode(CreateSphereObject(1.0f, 8), "ball");
  const std::string logBefore = str(systemBlockId, system_keloLog_file);
  openDialog();
  user::pickComboItem(control(rollouts::imageSampler, 291), 0);
  // The page of the fixed sampler must appear as soon as the sampler is picked. This shows that
  // the list reached the parameter and that the rollouts were updated.
  ASSERT_NE(page(rollouts::fixedSampler), nullptr);
  // A click switches the box over. GI must therefore be off at this point for the render to see it
  // on.
  user::click(control(rollouts::gi, 386));
  ISpinnerControl* spinner = GetISpinner(control(rollouts::system, 552));
  ASSERT_NE(spinner, nullptr);
  spinner->SetValue(8, TRUE);
  ReleaseISpinner(spinner);
  hooks::queueFileDialogAnswer(std::string("c:\\renderlog.txt"));
  user::click(control(rollouts::system, ids::logBrowse));
  // Closed before rendering, so what the render receives has to come from the parameter blocks and
  // not from the controls.
  closeDialog();

  ASSERT_NE(open(), 0);
  // Refers to the parameters the recorded render was given, and is read before close() ends that
  // render.
  const KUtils::KeloSequenceParams& sequence = record().params;
  EXPECT_EQ(sequence.imageSampler_type, 0);
  EXPECT_EQ(sequence.gi_on, 1);
  EXPECT_EQ(sequence.system_region_x, 8);
  // Only x was entered, so y has to get its 8 by way of the size lock.
  EXPECT_EQ(sequence.system_region_y, 8);
  close();
  EXPECT_NE(rendertest::readText(kwin32::mapPath("c:\\renderlog.txt")).find("Multithreaded"), std::string::npos);
  // Points the log back directly through the log object, with the name saved at the start.
  rendererLog().redirectLog(logBefore.c_str());
}

}  // namespace
