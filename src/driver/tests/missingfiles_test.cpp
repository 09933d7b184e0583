// The missing-files check: the search over a host scene built from the host's own nodes,
// materials and bitmap textures, the "Missing files" dialog as a user works it, and the step at
// sequence begin in quiet mode and with the dialog.
#include "driver/missingfiles.h"

#include "driver/kelo.h"
#include "driver/missingfilesdialog.h"
#include "driver/missingfilestemplate.h"
#include "driver/sequencedata.h"
#include "drivertestdoubles.h"
#include "foundation/krenderclassid.h"
#include "host/atmospheric.h"
#include "host/bitmaptex.h"
#include "host/coreinterface.h"
#include "host/effect.h"
#include "host/paramtable.h"
#include "host/primitives.h"
#include "host/renderer.h"
#include "host/scene.h"
#include "host/singleblockowner.h"
#include "host/stdmat.h"
#include "testing/tempfolder.h"
#include "winhooks.h"
#include "winmodule.h"
#include "winuseraction.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each entry gives type, id, data and size in bytes; the table below states the count, 1, by hand,
// so a new entry must raise it too.
const kwin32::ModuleResource testResources[] = {
    {kwin32::resourceTypeDialog, missingfilestemplate::dialogId, missingfilestemplate::dialog.words,
     sizeof missingfilestemplate::dialog.words},
};

}  // namespace

// The program's own resources stand in for the module's: the dialog is made from resource 1023
// as the loaded plug-in makes it.
extern "C" __attribute__((visibility("default")))
const kwin32::ModuleResourceTable kwin32ModuleResources = {1, testResources};

namespace drivertest {
namespace {

namespace hooks = kwin32::hooks;
namespace ids = missingfilestemplate;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The flag bit that the search leaves on the objects it has visited; the tests set and read it
// directly.
constexpr DWORD visitedMark = 0x800000;

// A scene item of another kind (atmospheric, render effect) that uses one map.
template <class Base>
class MapUser : public Base {
public:
  // The member's nullptr initialiser has run before this body, so the map stored through
  // SetReference stays. The parameter hides the member of the same name here.
  explicit MapUser(Texmap* map) { this->ReplaceReference(0, map); }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? map : nullptr; }
  void SetReference(int i, RefTargetHandle target) override {
    if (i == 0) map = static_cast<Texmap*>(target);
  }

private:
  Texmap* map = nullptr;
};

// The renderer as the check sees it: its class, and its setting system_checkForMissingFiles
// (off by default) in a block that is not its first.
ParamBlockDesc2 otherSettings(1, "about", 0, nullptr, 0, 0, 0, 0, {paramDef(1, "about_version", TYPE_INT)});
// Block 11 with parameter 168, whose default of 0 keeps the check off until a test calls
// setCheck(1).
ParamBlockDesc2 systemSettings(11, "System", 0, nullptr, 0, 1, 0, 0,
                               {paramDef(168, "system_checkForMissingFiles", TYPE_BOOL, intValue(0))});

// The two references are also the two parameter blocks, so both pairs of accessors share one array
// and one range check.
class CheckingRenderer : public Renderer {
public:
  // Public and changeable, so that a test can pass the same object off as another renderer.
  Class_ID classId = KRenderClassId;

  CheckingRenderer() {
    ReplaceReference(0, CreateParameterBlock2(&otherSettings, this));
    // The system block goes in second, so code that looked only at block 0 would not find the
    // setting.
    ReplaceReference(1, CreateParameterBlock2(&systemSettings, this));
  }
  Class_ID ClassID() override { return classId; }
  int NumRefs() override { return 2; }
  // An index outside 0 and 1 answers null instead of reading past the array.
  RefTargetHandle GetReference(int i) override { return i >= 0 && i < 2 ? blocks[i] : nullptr; }
  void SetReference(int i, RefTargetHandle target) override {
    if (i >= 0 && i < 2) blocks[i] = static_cast<IParamBlock2*>(target);
  }
  int NumParamBlocks() override { return 2; }
  IParamBlock2* GetParamBlock(int i) override { return i >= 0 && i < 2 ? blocks[i] : nullptr; }

  // Reads the stored setting at time 0, which shows whether the dialog's check box was written
  // back.
  int check() { return blocks[1]->GetInt(168, 0); }
  void setCheck(int on) { blocks[1]->SetValue(168, 0, on); }

private:
  IParamBlock2* blocks[2] = {};
};

// Holds a scene, the sequence data and a collector for the search. Files named through bitmap()
// lie in a temporary folder and count as missing unless a test creates them; only present.png is
// created.
class MissingFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Opening the stream creates an empty file; the search needs it to exist, not to hold a
    // picture.
    std::ofstream(present) << "";
    // Scripts, recorded dialogs, traced calls and the system log outlive a single test, so each
    // test starts by emptying them.
    hooks::clearDialogScripts();
    hooks::clearDialogs();
    hooks::setClipboardOpenFails(false);
    hooks::clearTracedCalls();
    GetCOREInterface()->Log()->clearEntries();
    data.progress = &progress;
  }
  void TearDown() override {
    hooks::clearDialogScripts();
    hooks::setClipboardOpenFails(false);
    // Quiet mode belongs to the shared host interface and would otherwise carry over into the next
    // test.
    GetCOREInterface()->SetQuietMode(FALSE);
    GetCOREInterface()->Log()->clearEntries();
  }

  // A bitmap texture of a file in the test's folder, kept by the scene.
  BitmapTex* bitmap(const std::string& file) {
    auto* map = new BitmapTex;
    // Only the name is set; no file is made, which is what turns the map into a missing one.
    map->SetMapName((folder / file).c_str());
    return map;
  }
  Mtl* materialWith(BitmapTex* map) {
    auto* mtl = new StdMat2;
    // The map sits in the diffuse slot, so the search has to go from node to material to map to
    // reach it.
    mtl->SetSubTexmap(ID_DI, map);
    return mtl;
  }
  INode* node(const char* name, Mtl* mtl, INode* parent = nullptr) {
    INode* made = scene.CreateObjectNode(CreateSphereObject(1.0f, 4), name, parent);
    made->SetMtl(mtl);
    return made;
  }
  template <class Target>
  Target* kept(Target* target) {
    // For objects that no node refers to, such as environment maps; the scene holds on to them for
    // the test.
    scene.keep(target);
    return target;
  }
  std::string path(const std::string& file) { return folder / file; }

  // Copies the collector's entries in their order, so that tests can compare order and contents in
  // one step.
  Pairs found() {
    Pairs pairs;
    for (int i = 0; i < collector.files.Count(); i++)
      pairs.emplace_back(collector.files[i].referrer, collector.files[i].fileName);
    return pairs;
  }

  TempFolder folder{"missingfiles"};
  // Built from folder, so folder has to be declared before it.
  std::string present = folder / "present.png";
  HostScene scene;
  TestProgress progress;
  KUtils::SequenceData data;
  MissingFilesCollector collector;
};

TEST_F(MissingFilesTest, SearchesNodesLastChildFirstThenTheSceneWideMapsUnderTheirNames) {
  // "shared" is used by a and b: found once, under b, which the search reaches first.
  Mtl* shared = materialWith(bitmap("shared.png"));
  // Children of the root are visited as fine, b, a, and a1 comes after its parent a. The map of
  // fine exists, and a finds the shared material already visited, which leaves b and then a1.
  INode* a = node("a", shared);
  node("b", shared);
  node("a1", materialWith(bitmap("a1.png")), a);
  node("fine", materialWith(bitmap("present.png")));
  BitmapTex* sky = kept(bitmap("sky.png"));
  // One map in three slots is reported once, under the first name that reaches it, the environment
  // map. The reflection slot holds its own map and so gets its own line.
  data.environmentMap = sky;
  data.giEnvironment = sky;
  data.refractEnvironment = sky;
  data.reflectEnvironment = kept(bitmap("refl.png"));
  data.atmosphere = kept(new MapUser<Atmospheric>(bitmap("fog.png")));
  data.renderEffect = kept(new MapUser<Effect>(bitmap("glow.png")));
  // A mark left from an earlier pass does not hide the object.
  shared->SetAFlag(visitedMark);

  EXPECT_EQ(findMissingFiles(collector, data), 1);
  EXPECT_EQ(found(), (Pairs{{"b", path("shared.png")},
                            {"a1", path("a1.png")},
                            {"<Atmospherics>", path("fog.png")},
                            {"<Effects>", path("glow.png")},
                            {"<Environment map>", path("sky.png")},
                            {"<Kelo Refl./Refr. map>", path("refl.png")}}));
  // The title is set once for the whole search, not per node or per scene-wide map.
  EXPECT_EQ(progress.calls, std::vector<std::string>{"title Searching for missing bitmap files..."});
  // Cleared again on the root's own references and the scene-wide ones; the child nodes are not
  // visited by that clear.
  EXPECT_FALSE(sky->TestAFlag(visitedMark));
  EXPECT_FALSE(data.atmosphere->TestAFlag(visitedMark));
  EXPECT_FALSE(scene.GetRootNode()->TestAFlag(visitedMark));
  // This leftover mark is why a new search has to clear the nodes before it starts.
  EXPECT_TRUE(a->TestAFlag(visitedMark));

  // The next search clears the marks first and finds the same.
  EXPECT_EQ(findMissingFiles(collector, data), 1);
  // Still six, not twelve or none: the list is emptied first and the marks of the last run hide
  // nothing.
  EXPECT_EQ(found().size(), 6u);
}

TEST_F(MissingFilesTest, ASceneWithoutMissingFilesGivesNothing) {
  node("fine", materialWith(bitmap("present.png")));
  // A node without a material has to be passed over without trouble.
  node("plain", nullptr);
  data.environmentMap = kept(bitmap("present.png"));
  // An entry from an earlier search must go even when the new one finds nothing.
  MissingFile stale{"old", "old.png"};
  collector.files.Append(1, &stale);
  EXPECT_EQ(findMissingFiles(collector, data), 0);
  EXPECT_EQ(collector.files.Count(), 0);
}

// Opens the dialog through showMissingFilesDialog with record, runs script in it (it closes the
// dialog), and answers the button that closed it.
INT_PTR runDialog(MissingFilesDialogRecord& record, const std::function<void(HWND)>& script) {
  // The script has to be in place before the call, which returns only once the dialog has closed.
  hooks::setDialogScript(ids::dialogId, script);
  const INT_PTR closedBy = showMissingFilesDialog(record, nullptr);
  hooks::clearDialogScripts();
  return closedBy;
}

std::vector<std::string> listLines(HWND dialog) {
  HWND list = GetDlgItem(dialog, ids::listId);
  std::vector<std::string> lines;
  for (int i = 0; i < SendMessageA(list, LB_GETCOUNT, 0, 0); i++) {
    // LB_GETTEXT takes no buffer size, so the array must exceed the longest line. The long-name
    // test gives 5 + 254 = 259 characters and a terminating null.
    char text[512] = "";
    SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    lines.push_back(text);
  }
  return lines;
}

TEST_F(MissingFilesTest, TheDialogListsThePairsSortedWithTheFileNameColumnAndIsCentred) {
  const std::string longName(300, 'x');
  // Out of order on purpose, with two half-empty pairs that must get no line and one name too long
  // to be shown whole.
  const MissingFile files[] = {{"zeta", "z.png"}, {"alpha", "a.png"}, {"", "nobody.png"}, {"nothing", ""},
                               {"long", longName}};
  collector.files.Append(5, files);
  MissingFilesDialogRecord record;
  record.files = &collector.files;
  record.checkAgain = 1;
  bool checked = false;
  std::vector<std::string> lines;
  std::vector<int> tabStops;
  int extent = 0;
  RECT rect{};
  // Everything about the window is read inside the script, while it still exists, and compared
  // after the dialog has closed.
  const INT_PTR closedBy = runDialog(record, [&](HWND dialog) {
    lines = listLines(dialog);
    kwin32::listBoxLayout(GetDlgItem(dialog, ids::listId), tabStops, extent);
    checked = IsDlgButtonChecked(dialog, ids::checkAgainId) == BST_CHECKED;
    GetWindowRect(dialog, &rect);
    kwin32::user::click(GetDlgItem(dialog, ids::continueId));
  });
  EXPECT_EQ(closedBy, IDOK);
  // Sorted by referrer, with a tab before the file name. Of the 300 characters of the long name
  // the first 254 are listed.
  EXPECT_EQ(lines, (std::vector<std::string>{"alpha\ta.png", "long\t" + std::string(254, 'x'), "zeta\tz.png"}));
  EXPECT_EQ(tabStops, std::vector<int>{150});
  EXPECT_EQ(extent, 2000);
  EXPECT_TRUE(checked);
  EXPECT_EQ(record.checkAgain, 1);
  // The work area is 1920 x 1040 at the origin.
  EXPECT_EQ(rect.left, (1920 - (rect.right - rect.left)) / 2);
  EXPECT_EQ(rect.top, (1040 - (rect.bottom - rect.top)) / 2);
  EXPECT_GT(rect.right - rect.left, 537);
}

TEST_F(MissingFilesTest, EitherButtonHandsBackTheCheckBox) {
  const MissingFile file{"a", "a.png"};
  collector.files.Append(1, &file);
  // The button ids are also the dialog's results, so one value serves for the click and for the
  // check.
  for (const int button : {IDOK, IDCANCEL}) {
    for (const int initially : {0, 1}) {
      MissingFilesDialogRecord record;
      record.files = &collector.files;
      record.checkAgain = initially;
      const INT_PTR closedBy = runDialog(record, [&](HWND dialog) {
        EXPECT_EQ(IsDlgButtonChecked(dialog, ids::checkAgainId), initially ? BST_CHECKED : BST_UNCHECKED);
        // One click turns the box over: 0 comes back as 1 and 1 as 0, for Cancel just as for the
        // other button.
        kwin32::user::click(GetDlgItem(dialog, ids::checkAgainId));
        kwin32::user::click(GetDlgItem(dialog, button));
      });
      EXPECT_EQ(closedBy, button);
      EXPECT_EQ(record.checkAgain, initially ? 0 : 1) << button;
    }
  }
  // The close box is Cancel.
  MissingFilesDialogRecord record;
  record.files = &collector.files;
  EXPECT_EQ(runDialog(record, [](HWND dialog) { kwin32::user::closeBox(dialog); }), IDCANCEL);
}

TEST_F(MissingFilesTest, CopyPutsThePairsLastFirstOnTheClipboardAndTheDialogStaysOpen) {
  // The middle pair has no referrer and must be left out of the copied text.
  const MissingFile files[] = {{"a", "a.png"}, {"", "skipped.png"}, {"b", "b.png"}};
  collector.files.Append(3, files);
  MissingFilesDialogRecord record;
  record.files = &collector.files;
  bool openAfterCopy = false;
  bool openAfterFailedCopy = false;
  std::optional<std::string> copied;
  runDialog(record, [&](HWND dialog) {
    kwin32::user::click(GetDlgItem(dialog, ids::copyId));
    openAfterCopy = !hooks::dialogEnded(dialog);
    copied = hooks::clipboardText();
    // The second copy cannot open the clipboard; the dialog must survive that as well.
    hooks::setClipboardOpenFails(true);
    kwin32::user::click(GetDlgItem(dialog, ids::copyId));
    openAfterFailedCopy = !hooks::dialogEnded(dialog);
    hooks::setClipboardOpenFails(false);
    // Neither copy closes the dialog, so the script has to do it or runDialog would not return.
    kwin32::user::click(GetDlgItem(dialog, ids::cancelId));
  });
  EXPECT_TRUE(openAfterCopy);
  EXPECT_TRUE(openAfterFailedCopy);
  // Each pair is a line of referrer, tab and file name ending in CR LF, here b before a, the
  // reverse of the list order.
  EXPECT_EQ(copied, std::optional<std::string>("b\tb.png\r\na\ta.png\r\n"));
}

// The step at sequence begin, run through beginSequence as the renderer runs it.
class MissingFilesStepTest : public MissingFilesTest {
protected:
  // Sets up a sequence in which the check has to act: the right renderer, the setting on and two
  // missing files.
  void SetUp() override {
    MissingFilesTest::SetUp();
    data.renderer = &renderer;
    data.numThreads = 1;
    renderer.setCheck(1);
    node("a", materialWith(bitmap("one.png")));
    node("b", materialWith(bitmap("two.png")));
  }

  // Begin and end are paired, so a test can run several sequences on the one driver.
  void runSequence() {
    driver.beginSequence(data);
    driver.endSequence();
  }
  // The recorder keeps adding to its lists and keeps its abort flag, so a second run would
  // otherwise be judged by the first one's output.
  void resetProgress() {
    progress.lines.clear();
    progress.calls.clear();
    progress.abortFlag = 0;
    progress.indentLevel = 0;
  }
  std::vector<std::string> systemLog() {
    std::vector<std::string> texts;
    for (const LogSys::Entry& entry : GetCOREInterface()->Log()->entries()) {
      // Each entry has to be an error, whichever test reads the log.
      EXPECT_EQ(entry.type, SYSLOG_ERROR);
      texts.push_back(entry.text);
    }
    return texts;
  }
  // Filters by level while keeping the order. A limit of 10000 keeps the warnings and drops the
  // opening line, which has level 30000.
  std::vector<TestProgress::Line> linesAtOrBelow(int level) {
    std::vector<TestProgress::Line> found;
    for (const TestProgress::Line& line : progress.lines)
      if (line.level <= level) found.push_back(line);
    return found;
  }
  // The whole traced call is compared, so a different message to the client does not count.
  bool postedToClient() {
    for (const std::string& call : hooks::tracedCalls())
      if (call == "postClientString Missing maps found; aborting render.") return true;
    return false;
  }

  Kelo driver;
  CheckingRenderer renderer;
};

TEST_F(MissingFilesStepTest, IsSkippedForTheMaterialEditorOtherRenderersAndTheSettingOff) {
  // Each change breaks one condition of the step; the loop puts all four back before the next, so
  // the cases do not add up.
  const std::function<void()> cases[] = {
      [&] { data.mtlEditRender = 1; },
      [&] { renderer.classId = Class_ID(1, 2); },
      [&] { renderer.setCheck(0); },
      [&] { data.renderer = nullptr; },
  };
  // In quiet mode the last run, where the step does act, aborts without waiting for a dialog.
  GetCOREInterface()->SetQuietMode(TRUE);
  for (const auto& change : cases) {
    change();
    runSequence();
    EXPECT_EQ(progress.abortFlag, 0);
    EXPECT_TRUE(systemLog().empty());
    for (const std::string& call : progress.calls) EXPECT_NE(call, "title Checking for missing files...");
    data.mtlEditRender = 0;
    renderer.classId = KRenderClassId;
    renderer.setCheck(1);
    data.renderer = &renderer;
    resetProgress();
  }
  // And with all in place the same sequence aborts.
  runSequence();
  EXPECT_EQ(progress.abortFlag, 1);
}

TEST_F(MissingFilesStepTest, QuietModeLogsEveryFileInOneSystemLogLineAndAborts) {
  GetCOREInterface()->SetQuietMode(TRUE);
  runSequence();
  EXPECT_EQ(progress.abortFlag, 1);
  EXPECT_TRUE(hooks::dialogs().empty());
  const std::vector<std::string> log = systemLog();
  ASSERT_EQ(log.size(), 1u);
  // The node b is searched before a, so two.png comes first, unlike in the dialog, which sorts.
  const std::string names = "\"" + path("two.png") + "\"; \"" + path("one.png") + "\"\n";
  // Only the end of the entry is compared; the wording in front of the names is left open.
  EXPECT_EQ(log[0].substr(log[0].size() - names.size()), names);
  // Only the first three calls are compared, and the iterator range relies on there being at least
  // three.
  EXPECT_EQ(std::vector<std::string>(progress.calls.begin(), progress.calls.begin() + 3),
            (std::vector<std::string>{"title Checking for missing files...", "progress 0",
                                      "title Searching for missing bitmap files..."}));
  EXPECT_EQ(progress.lines.front().text, "Checking for missing files.\n");
  EXPECT_EQ(progress.lines.front().level, 30000);
  const std::vector<TestProgress::Line> warnings = linesAtOrBelow(10000);
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0].text, "The following files are missing:\n");
  EXPECT_EQ(warnings[1].text, "\"" + path("two.png") + "\" referenced by \"b\"\n");
  EXPECT_EQ(warnings[2].text, "\"" + path("one.png") + "\" referenced by \"a\"\n");
  // The files are indented one step below their heading.
  EXPECT_EQ(warnings[1].indent, warnings[0].indent + 1);
  EXPECT_FALSE(postedToClient());
  // The setting is left on.
  EXPECT_EQ(renderer.check(), 1);

  // A render server also tells its client.
  resetProgress();
  // Quiet mode is still on, so the net render flag is the only thing that differs from the first
  // run.
  data.rendParams.isNetRender = TRUE;
  runSequence();
  EXPECT_EQ(progress.abortFlag, 1);
  EXPECT_TRUE(postedToClient());
}

// All four pairings of button and box show that the two are independent: the box alone decides the
// setting and the button alone decides the abort.
TEST_F(MissingFilesStepTest, TheDialogsCheckBoxBecomesTheSettingAndCancelAborts) {
  const struct {
    int button;
    bool clearBox;
    int abort;
    int setting;
  } cases[] = {
      {IDOK, true, 0, 0},
      {IDOK, false, 0, 1},
      {IDCANCEL, false, 1, 1},
      {IDCANCEL, true, 1, 0},
  };
  // A real window is needed because the dialog's owner is compared with the host's main window.
  HWND mainWindow = CreateWindowExA(0, "STATIC", "host", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  GetCOREInterface()->setMainHWnd(mainWindow);
  for (const auto& c : cases) {
    resetProgress();
    renderer.setCheck(1);
    // The record of opened dialogs grows over the cases; emptied here, it must hold exactly one
    // after each run.
    hooks::clearDialogs();
    std::vector<std::string> lines;
    // The script captures locals of this pass by reference, so each pass installs its own before
    // running the sequence.
    hooks::setDialogScript(ids::dialogId, [&](HWND dialog) {
      lines = listLines(dialog);
      if (c.clearBox) kwin32::user::click(GetDlgItem(dialog, ids::checkAgainId));
      kwin32::user::click(GetDlgItem(dialog, c.button));
    });
    runSequence();
    EXPECT_EQ(progress.abortFlag, c.abort) << c.button << c.clearBox;
    EXPECT_EQ(renderer.check(), c.setting) << c.button << c.clearBox;
    // Sorted by referrer here, although the search finds b first.
    EXPECT_EQ(lines, (std::vector<std::string>{"a\t" + path("one.png"), "b\t" + path("two.png")}));
    ASSERT_EQ(hooks::dialogs().size(), 1u);
    EXPECT_EQ(hooks::dialogs()[0].owner, mainWindow);
    EXPECT_EQ(hooks::dialogs()[0].caption, "Missing files");
    EXPECT_TRUE(systemLog().empty());
  }
  // The shared interface lets go of the handle before the window is destroyed, so no later test
  // meets a dead one.
  GetCOREInterface()->setMainHWnd(nullptr);
  DestroyWindow(mainWindow);
}

}  // namespace
}  // namespace drivertest
