// The main material as the host meets it in the loaded plug-in (class table, strings,
// compatibility) and as the kelo program takes it from descriptions and scene files.
#include "host/bitmaptex.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/customcontrols.h"
#include "host/hold.h"
#include "host/hostapp.h"
#include "host/hosthooks.h"
#include "host/paramdlg.h"
#include "host/parammap2.h"
#include "host/rollupwindow.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/mtlrendercompat.h"
#include "host/paramblock.h"
#include "host/scene.h"
#include "host/scenefile.h"
#include "kelotestsupport.h"

#include "startedhost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Meets the material from outside its module, through numeric ids, class descriptions, windows and
// files, without including its own headers. KeloMtlModule covers the class table entry, the string
// table and the renderer check. KeloMtlRollouts adds a material with its editor dialog for each
// test; a test changes a parameter and looks at the controls, or sends window messages and looks
// at the parameters. The last test passes a JSON scene through the kelo program, then loads the
// saved scene here and compares the values.
const Class_ID keloMtlId(0x37bf3f2f, 0x7034695c);

class KeloMtlModule : public StartedHost {
protected:
  // The buffer starts out zeroed, so an id missing from the module's table gives an empty string
  // and shows up as a failed comparison.
  static std::string text(ClassDesc2 *cd, int id) {
    char buffer[256] = {};
    LoadStringA(cd->HInstance(), static_cast<UINT>(id), buffer, sizeof buffer);
    return buffer;
  }
};

TEST_F(KeloMtlModule, ClassIndexFiveMakesTheMaterial) {
  ClassDesc2 *cd = quilmarClass(5);
  ASSERT_NE(cd, nullptr);
  EXPECT_STREQ(cd->ClassName(), "KeloMtl");
  EXPECT_STREQ(cd->InternalName(), "KeloMtl");
  EXPECT_STREQ(cd->Category(), "Kelo");
  EXPECT_EQ(cd->SuperClassID(), 0xc00u);
  EXPECT_EQ(cd->ClassID(), keloMtlId);
  EXPECT_TRUE(cd->IsPublic());
  // The host's class directory has to lead to the same description object, not merely to an equal
  // one.
  EXPECT_EQ(GetCOREInterface()->GetDllDir().ClassDir().FindClass(0xc00, keloMtlId), cd);
  auto *mtl = static_cast<Mtl *>(cd->Create(TRUE));
  ASSERT_NE(mtl, nullptr);
  EXPECT_EQ(mtl->ClassID(), keloMtlId);
  EXPECT_EQ(mtl->NumSubs(), 19);
  EXPECT_EQ(mtl->NumParamBlocks(), 6);

  // Titles, display names and list items come from the module's string table.
  EXPECT_EQ(text(cd, 375), "Basic parameters");
  EXPECT_EQ(text(cd, 385), "Refract interpolation");
  EXPECT_EQ(text(cd, 1655), "Hybrid model");
  EXPECT_EQ(text(cd, 73), "notUsed");
  IParamBlock2 *basic = mtl->GetParamBlockByID(1);
  // The definition holds a string id, which only the module's own table can turn into text.
  EXPECT_EQ(text(cd, basic->GetParamDef(24)->local_name), "refraction_fogMultiplier");
  EXPECT_EQ(text(cd, basic->GetParamDef(4)->local_name), "reflection_subdivs");
  EXPECT_EQ(text(cd, mtl->GetParamBlockByID(2)->GetParamDef(59)->local_name), "brdf_anisotropy_derivation");
  // paramDefAt takes a position in the block, while the GetParamDef calls above take a parameter
  // id.
  EXPECT_EQ(text(cd, cd->GetParamBlockDescByID(0)->paramDefAt(3).local_name), "notUsed");
  // Nothing refers to the material, so the test has to delete it itself.
  mtl->DeleteThis();
}

TEST_F(KeloMtlModule, IsOfferedOnlyWithTheRenderer) {
  ClassDesc2 *cd = quilmarClass(5);
  ASSERT_NE(cd, nullptr);
  IMtlRender_Compability_MtlBase *compatibility = GetIMtlRender_Compability_MtlBase(*cd);
  ASSERT_NE(compatibility, nullptr);
  EXPECT_TRUE(compatibility->IsCompatibleWithRenderer(*quilmarClass(0)));
  // A filter kernel's class stands for any other class.
  EXPECT_FALSE(compatibility->IsCompatibleWithRenderer(*quilmarClass(12)));

  HIMAGELIST icons = nullptr;
  int inactive = -1, active = -1, disabled = -1;
  // Inside the loaded module the bitmaps are found, so the call succeeds, and the three numbers
  // become positions in the image list.
  ASSERT_TRUE(compatibility->GetCustomMtlBrowserIcon(icons, inactive, active, disabled));
  EXPECT_EQ(ImageList_GetImageCount(icons), 3);
  int cx = 0, cy = 0;
  EXPECT_TRUE(ImageList_GetIconSize(icons, &cx, &cy));
  EXPECT_EQ(cx, 11);
  EXPECT_EQ(cy, 11);
  EXPECT_EQ(inactive, 0);
  EXPECT_EQ(active, 1);
  EXPECT_EQ(disabled, 2);
  // The list is built once.
  HIMAGELIST again = nullptr;
  ASSERT_TRUE(compatibility->GetCustomMtlBrowserIcon(again, inactive, active, disabled));
  // The same handle must come back, so a caller must not destroy the list after use.
  EXPECT_EQ(again, icons);
}

// The rollouts in the material editor: pages, lists, enable rules and the small map buttons.
class KeloMtlRollouts : public KeloMtlModule {
protected:
  void SetUp() override {
    mtl = static_cast<Mtl *>(quilmarClass(5)->Create(FALSE));
    ASSERT_NE(mtl, nullptr);
    // A bare window without the visible style takes the editor's place as parent. It also receives
    // the message that a click on a map button posts.
    editorWindow = CreateWindowExA(0, "STATIC", "editor", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    dialog = mtl->CreateParamDlg(editorWindow, &editor);
    ASSERT_NE(dialog, nullptr);
  }
  void TearDown() override {
    // The dialog works on the material, so it goes first. A test that has already deleted it sets
    // the pointer to null.
    if (dialog != nullptr)
      dialog->DeleteThis();
    mtl->DeleteThis();
    DestroyWindow(editorWindow);
  }
  HWND page(int i) { return editor.GetIRollup()->GetPanelDlg(i); }
  HWND control(int pageIndex, int id) { return GetDlgItem(page(pageIndex), id); }
  // Looks only at the basic page. A control that does not exist also reads as disabled, so a check
  // for disabled says little unless the same id is later seen enabled.
  bool enabled(int id) { return IsWindowEnabled(control(0, id)) != FALSE; }
  std::string caption(int id) {
    char text[16] = {};
    ICustButton *button = GetICustButton(control(0, id));
    if (button == nullptr)
      return "?";
    button->GetText(text, sizeof text);
    // Each ICustButton obtained from a window has to be released again.
    ReleaseICustButton(button);
    return text;
  }
  std::string item(HWND list, int i) {
    char text[64] = {};
    SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    return text;
  }
  IParamBlock2 *block(int id) { return mtl->GetParamBlockByID(static_cast<short>(id)); }
  Texmap *newBitmap() {
    return static_cast<Texmap *>(GetBitmapTexDesc()->Create(FALSE));
  }

  Mtl *mtl = nullptr;
  HWND editorWindow = nullptr;
  HeadlessMtlParams editor;
  ParamDlg *dialog = nullptr;
};

TEST_F(KeloMtlRollouts, SixPagesWithTheLastFourRolledUp) {
  RollupWindow &rollup = editor.rollup();
  ASSERT_EQ(rollup.GetNumPanels(), 6);
  const char *titles[] = {"Basic parameters", "BRDF", "Options", "Maps", "Reflect interpolation",
                          "Refract interpolation"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(rollup.pageTitle(page(i)), titles[i]);
    // Pages 0 and 1 start open, the other four closed.
    EXPECT_EQ(rollup.IsPanelOpen(i), i < 2 ? TRUE : FALSE) << i;
  }
  // The host fills the translucency list from the string table; the procedure sets its font.
  HWND translucency = control(0, 999);
  ASSERT_EQ(SendMessageA(translucency, CB_GETCOUNT, 0, 0), 4);
  EXPECT_EQ(item(translucency, 3), "Hybrid model");
  EXPECT_EQ(SendMessageA(translucency, CB_GETITEMHEIGHT, 0, 0), 13);
  EXPECT_NE(SendMessageA(translucency, WM_GETFONT, 0, 0), 0);
  EXPECT_EQ(item(control(2, 1004), 1), "Only for GI rays");
}

TEST_F(KeloMtlRollouts, ListsAreFilledAndBound) {
  // Each case names the page and its list control, the block and parameter behind it, the text of
  // the last item, the number of items and the item first selected.
  struct Case {
    int page, list, blockId;
    ParamID param;
    const char *last;
    int count, initial;
  };
  for (const Case &c : {Case{1, 733, 2, 10, "Ward", 3, 1}, Case{2, 1003, 3, 36, "Monochrome", 2, 0}}) {
    HWND list = control(c.page, c.list);
    ASSERT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), c.count) << c.list;
    EXPECT_EQ(item(list, c.count - 1), c.last);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), c.initial);
    // CB_SETCURSEL moves the selection without notifying the parent, so the test sends the
    // notifications itself. For list 733 the selection goes from 1 to 0: the parameter must still
    // be 1 after CBN_SELCHANGE and become 0 after CBN_SELENDOK.
    SendMessageA(list, CB_SETCURSEL, 0, 0);
    // Only a completed selection sets the value.
    SendMessageA(page(c.page), WM_COMMAND, MAKELONG(c.list, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(block(c.blockId)->GetInt(c.param), c.initial);
    SendMessageA(page(c.page), WM_COMMAND, MAKELONG(c.list, CBN_SELENDOK), reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(block(c.blockId)->GetInt(c.param), 0);
    // The other direction: a value written to the block moves the selection of list 733.
    block(c.blockId)->SetValue(c.param, 0, c.count - 1);
    if (c.list == 733) {
      EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), c.count - 1);
    }
  }
  // Bound to another material, the lists show its values.
  auto *other = static_cast<Mtl *>(quilmarClass(5)->Create(FALSE));
  // For list 733 the first material now holds 2, so a selection of 0 after SetThing can only come
  // from the other material.
  other->GetParamBlockByID(2)->SetValue(10, 0, 0);
  other->GetParamBlockByID(3)->SetValue(36, 0, 1);
  dialog->SetThing(other);
  EXPECT_EQ(SendMessageA(control(1, 733), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendMessageA(control(2, 1003), CB_GETCURSEL, 0, 0), 1);
  // The dialog is bound to the other material now, so it has to go before that material does. The
  // null keeps TearDown from deleting it a second time.
  dialog->DeleteThis();
  dialog = nullptr;
  other->DeleteThis();
}

TEST_F(KeloMtlRollouts, SwitchesEnableTheirControls) {
  IParamBlock2 *basic = block(1);
  EXPECT_FALSE(enabled(418));
  EXPECT_FALSE(enabled(1379));
  EXPECT_FALSE(enabled(731));
  // Parameter 25 is the translucency type; choosing type 2 opens the controls that were disabled
  // above.
  basic->SetValue(25, 0, 2);
  EXPECT_TRUE(enabled(418));
  EXPECT_TRUE(enabled(1386));
  EXPECT_TRUE(enabled(731));

  EXPECT_FALSE(enabled(320));
  EXPECT_FALSE(enabled(1059));
  basic->SetValue(53, 0, 1);
  EXPECT_TRUE(enabled(320));
  EXPECT_TRUE(enabled(1059));

  EXPECT_FALSE(enabled(20281));
  EXPECT_FALSE(enabled(345));
  // Switching on 8 frees control 20281 but leaves 345 disabled; it takes clearing 65 to enable
  // that one.
  basic->SetValue(8, 0, 1);
  EXPECT_TRUE(enabled(20281));
  EXPECT_FALSE(enabled(345));
  basic->SetValue(65, 0, 0);
  EXPECT_TRUE(enabled(345));
  EXPECT_TRUE(enabled(20269));

  EXPECT_FALSE(enabled(409));
  EXPECT_FALSE(enabled(20277));
  // This switch works in reverse: its controls open when it is cleared.
  basic->SetValue(64, 0, 0);
  EXPECT_TRUE(enabled(409));
  EXPECT_TRUE(enabled(20277));
}

TEST_F(KeloMtlRollouts, SmallMapButtonsShowClickAndTakeDrops) {
  // The caption shows the slot's state: a blank for no map, a capital M for a map in use, a small
  // m for a map that is switched off.
  EXPECT_EQ(caption(1376), " ");
  mtl->SetSubTexmap(0, newBitmap());
  EXPECT_EQ(caption(1376), "M");
  // Map switches have the ids 150 + slot, so this one belongs to slot 0.
  block(4)->SetValue(150, 0, 0);
  EXPECT_EQ(caption(1376), "m");

  SendMessageA(page(0), WM_COMMAND, MAKELONG(1377, BN_CLICKED), reinterpret_cast<LPARAM>(control(0, 1377)));
  MSG message{};
  // The click posts a message to the editor window and does not open anything itself. It carries
  // the slot, 1 for button 1377, and the material.
  ASSERT_TRUE(PeekMessageA(&message, editorWindow, 0x4402, 0x4402, PM_REMOVE));
  EXPECT_EQ(message.wParam, 1u);
  EXPECT_EQ(message.lParam, reinterpret_cast<LPARAM>(mtl));

  // Earlier undo steps are dropped so that the check below sees only what the drop records.
  theHold.clearSteps();
  const size_t redraws = GetCOREInterface()->redraws().size();
  Texmap *map = newBitmap();
  ASSERT_TRUE(hosthooks::dropOnButton(control(0, 1380), map, TEXMAP_CLASS_ID));
  // Button 1380 belongs to slot 2, whose map is parameter 100 + 2 = 102 of the maps block.
  EXPECT_EQ(mtl->GetSubTexmap(2), map);
  EXPECT_EQ(block(4)->GetReferenceTarget(102), map);
  // The whole drop is one undo step and causes one redraw.
  EXPECT_EQ(theHold.acceptedSteps(), std::vector<std::string>{"KeloMtl set texture"});
  EXPECT_EQ(GetCOREInterface()->redraws().size(), redraws + 1);
  EXPECT_EQ(caption(1380), "M");
  auto *material = static_cast<Mtl *>(quilmarClass(5)->Create(FALSE));
  // A map button refuses a material, so the material still belongs to the test, which deletes it.
  EXPECT_FALSE(hosthooks::dropOnButton(control(0, 1381), material, MATERIAL_CLASS_ID));
  material->DeleteThis();
}

// Not valid JSON as it stands: withSubdivs has to replace the word SUBDIVS with a number first.
const char *description = R"({
  "maps": {"wood": {"class": "Bitmap", "params": {}}},
  "materials": {"glass": {"class": "KeloMtl", "params": {
    "diffuse": [0.2, 0.3, 0.4], "reflection_subdivs": SUBDIVS, "brdf_type": 2, "option_cutOff": 0.5,
    "texmap_diffuse": "wood", "texmap_diffuse_multiplier": 40, "refract_maxRate": 2}}},
  "nodes": [
    {"name": "ball", "object": {"type": "sphere", "radius": 20}, "material": "glass"},
    {"name": "camera", "camera": {"fov": 60}, "transform": {"position": [0, 0, 100]}}
  ]
})";

std::string withSubdivs(const char *subdivs) {
  std::string text = description;
  // The search minds upper and lower case, so it passes over the key reflection_subdivs and finds
  // the capital word, which is 7 letters long.
  return text.replace(text.find("SUBDIVS"), 7, subdivs);
}

TEST_F(KeloMtlModule, TheProgramListsReadsAndSavesTheMaterial) {
  TempFolder folder("kelomtl");
  const std::string plugins = kelotest::testPluginFolder();
  kelotest::ProgramRun classes = kelotest::runProgram({"classes", "--plugins", plugins}, folder);
  EXPECT_EQ(classes.status, 0);
  EXPECT_NE(classes.out.find("KeloMtl "), std::string::npos) << classes.out;

  // Zero lies below the parameter's lowest value of 1, so the program has to refuse the scene with
  // status 2 and name the place in the description.
  kelotest::writeFile(folder / "bad.json", withSubdivs("0"));
  kelotest::ProgramRun bad = kelotest::runProgram({"info", "bad.json", "--plugins", plugins}, folder);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("/materials/glass/params/reflection_subdivs"), std::string::npos) << bad.err;

  kelotest::writeFile(folder / "scene.json", withSubdivs("20"));
  kelotest::ProgramRun info = kelotest::runProgram({"info", "scene.json", "--plugins", plugins}, folder);
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("glass  KeloMtl"), std::string::npos) << info.out;
  kelotest::ProgramRun save =
      kelotest::runProgram({"save", "scene.json", "-o", "scene.klscene", "--plugins", plugins}, folder);
  ASSERT_EQ(save.status, 0) << save.err;

  // The saved scene is loaded in this process, so the checks read the material's own blocks and do
  // not depend on what the program prints.
  HostScene scene;
  loadSceneFile(scene, folder / "scene.klscene");
  INode *ball = scene.GetINodeByName("ball");
  ASSERT_NE(ball, nullptr);
  Mtl *mtl = ball->GetMtl();
  ASSERT_NE(mtl, nullptr);
  EXPECT_EQ(mtl->ClassID(), keloMtlId);
  EXPECT_EQ(mtl->GetParamBlockByID(1)->GetColor(1), Color(0.2f, 0.3f, 0.4f));
  EXPECT_EQ(mtl->GetParamBlockByID(1)->GetInt(4), 20);
  EXPECT_EQ(mtl->GetParamBlockByID(2)->GetInt(10), 2);
  // Ids take the place of the names in the description: 22 is option_cutOff in block 3, 200 the
  // multiplier of slot 0 in block 4, and 46 refract_maxRate in block 6.
  EXPECT_FLOAT_EQ(mtl->GetParamBlockByID(3)->GetFloat(22), 0.5f);
  EXPECT_FLOAT_EQ(mtl->GetParamBlockByID(4)->GetFloat(200), 40.0f);
  EXPECT_EQ(mtl->GetParamBlockByID(6)->GetInt(46), 2);
  // The description refers to the map by its key, and the loaded map has to carry that key as its
  // name.
  ASSERT_NE(mtl->GetSubTexmap(0), nullptr);
  EXPECT_STREQ(mtl->GetSubTexmap(0)->GetName(), "wood");
}

}  // namespace
