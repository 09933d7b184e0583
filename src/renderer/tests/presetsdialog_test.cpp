// The "Kelo presets" and "Choose a Kelo presets file" dialogs as a user works them, made from the
// program's own resources as the loaded plug-in makes them from the module's.
#include "renderer/presetsdialog.h"

#include "host/coreinterface.h"
#include "host/paramblock.h"
#include "renderer/krender.h"
#include "renderer/presets.h"
#include "renderer/presetstemplates.h"
#include "renderer/settingsschema.h"
#include "rendererfixture.h"
#include "testing/tempfolder.h"
#include "windialogtemplate.h"
#include "winhooks.h"
#include "winmodule.h"
#include "winpath.h"
#include "winuseraction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace templates = presetstemplates;

// The entries point at the template words and do not copy them, with sizes in bytes.
const kwin32::ModuleResource testResources[] = {
    {kwin32::resourceTypeDialog, templates::presetsDialogId, templates::presetsDialog.words,
     sizeof templates::presetsDialog.words},
    {kwin32::resourceTypeDialog, templates::presetsFileDialogId, templates::presetsFileDialog.words,
     sizeof templates::presetsFileDialog.words},
};

}  // namespace

// Stands outside the unnamed namespace and has C linkage and default visibility, so that it can be
// found by its plain name. The count 2 is written by hand and must match the entries of
// testResources.
extern "C" __attribute__((visibility("default")))
const kwin32::ModuleResourceTable kwin32ModuleResources = {2, testResources};

namespace {

using namespace rendertest;
namespace hooks = kwin32::hooks;
namespace user = kwin32::user;
using Texts = std::vector<std::string>;

std::string itemText(HWND dialog, int id) {
  char text[512] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// Reads the names in the order the combo box holds them, so comparing the result also checks the
// sorting.
Texts comboItems(HWND dialog) {
  HWND combo = GetDlgItem(dialog, templates::namesId);
  Texts items;
  for (int i = 0; i < SendMessageA(combo, CB_GETCOUNT, 0, 0); i++) {
    char text[512] = "";
    SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

class PresetsDialog : public RendererFixture {
protected:
  void SetUp() override {
    RendererFixture::SetUp();
    previousDir = host->GetDir(APP_PLUGCFG_DIR);
    host->setDir(APP_PLUGCFG_DIR, folder.path().c_str());
    mainWindow = CreateWindowExA(0, "STATIC", "host", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    host->setMainHWnd(mainWindow);
    // The scripts and records are shared by all tests of the process, so leftovers of an earlier
    // test must go before this one counts its boxes and dialogs.
    hooks::clearDialogScripts();
    hooks::clearDialogs();
    hooks::clearMessageBoxes();
    // Must follow setDir, because the pointer file is written to the configuration directory.
    ASSERT_TRUE(setPresetsFile(file.c_str()).isEmpty());
    // "zeta" stands first so that a sorted list differs from the file order. The two presets give
    // gi_on opposite values, so the value tells which one was loaded.
    writeText(file, "preset \"zeta\" { rollup 3 \"GI\" { parameter 15 \"gi_on\" 1 } }\n"
                    "preset \"alpha\" { rollup 3 \"GI\" { parameter 15 \"gi_on\" 0 } }\n");
  }
  void TearDown() override {
    hooks::clearDialogScripts();
    // The answer outlives a test; the one that answers No or Yes must not affect the next.
    hooks::setMessageBoxAnswer(IDOK);
    // The host lets go of the window before it is destroyed, so it never holds a dead handle.
    host->setMainHWnd(nullptr);
    DestroyWindow(mainWindow);
    host->setDir(APP_PLUGCFG_DIR, previousDir.c_str());
    RendererFixture::TearDown();
  }

  // Opens the presets dialog, runs script in it and closes it with "Close" unless the script
  // ended it; answers what ended the dialog.
  INT_PTR run(const std::function<void(HWND)>& script) {
    // The lambda refers to the caller's script and is valid only until this method returns. That
    // is enough, because the dialog is modal and runs the script before showPresetsDialog answers.
    hooks::setDialogScript(templates::presetsDialogId, [&](HWND dialog) {
      script(dialog);
      if (!hooks::dialogEnded(dialog)) user::click(GetDlgItem(dialog, templates::closeId));
    });
    // Close and the close box both give IDCANCEL here, so the answer does not tell them apart.
    return showPresetsDialog(renderer, mainWindow);
  }
  int giOn() const { return block(giBlockId)->GetInt(settings::gi_on); }

  TempFolder folder{"kelo-presets-dialog"};
  std::string file = folder / "mine.cfg";
  std::string previousDir;
  HWND mainWindow = nullptr;
};

TEST_F(PresetsDialog, OpensWithThePathTheSortedNamesAndEveryRollupButAboutSelected) {
  std::string path;
  Texts names, rollups;
  int selected = 0;
  // The texts are copied out while the dialog is open, since its controls are gone once run
  // returns.
  const INT_PTR closedBy = run([&](HWND dialog) {
    path = itemText(dialog, templates::pathId);
    names = comboItems(dialog);
    HWND list = GetDlgItem(dialog, templates::rollupsId);
    for (int i = 0; i < SendMessageA(list, LB_GETCOUNT, 0, 0); i++) {
      char text[128] = "";
      SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
      rollups.push_back(text);
      // LB_GETSEL answers a positive number for a selected item and -1 on an error, so only values
      // above 0 count.
      selected += SendMessageA(list, LB_GETSEL, i, 0) > 0;
    }
  });
  EXPECT_EQ(closedBy, IDCANCEL);
  EXPECT_EQ(path, file);
  EXPECT_EQ(names, (Texts{"alpha", "zeta"}));
  // The renderer's blocks but "About", in roll-up order.
  ASSERT_EQ(rollups.size(), static_cast<size_t>(renderer->NumParamBlocks() - 1));
  EXPECT_EQ(rollups.front(), "Image sampler (antialiasing)");
  // The list index is one less than the roll-up number: index 2 is roll-up 3.
  EXPECT_EQ(rollups[2], "Indirect illumination (GI)");
  EXPECT_EQ(selected, static_cast<int>(rollups.size()));
  ASSERT_EQ(hooks::dialogs().size(), 1u);
  EXPECT_EQ(hooks::dialogs()[0].caption, "Kelo presets");
  EXPECT_EQ(hooks::dialogs()[0].owner, mainWindow);

  // The close box ends it too.
  EXPECT_EQ(run([](HWND dialog) { user::closeBox(dialog); }), IDCANCEL);
}

TEST_F(PresetsDialog, LoadTakesTheTypedNameAndADoubleClickLoadsAndCloses) {
  // Starts at 0 so that loading "zeta" shows as 1; "alpha" then brings it back to 0 in the second
  // half.
  block(giBlockId)->SetValue(settings::gi_on, 0, 0);
  bool openAfterLoad = false;
  run([&](HWND dialog) {
    user::type(GetDlgItem(dialog, templates::namesId), "zeta");
    user::click(GetDlgItem(dialog, templates::loadId));
    // Must be read inside the script, because run closes the dialog afterwards in either case.
    openAfterLoad = !hooks::dialogEnded(dialog);
  });
  EXPECT_TRUE(openAfterLoad);
  EXPECT_EQ(giOn(), 1);

  // "alpha" is the first item of the always-open list.
  bool closedByDoubleClick = false;
  run([&](HWND dialog) {
    user::doubleClickComboItem(GetDlgItem(dialog, templates::namesId), 0);
    closedByDoubleClick = hooks::dialogEnded(dialog);
  });
  EXPECT_TRUE(closedByDoubleClick);
  EXPECT_EQ(giOn(), 0);
  EXPECT_TRUE(hooks::messageBoxes().empty());
}

TEST_F(PresetsDialog, SaveWritesTheSelectedRollupsAndRefillsTheNames) {
  Texts names;
  run([&](HWND dialog) {
    user::type(GetDlgItem(dialog, templates::namesId), "mine");
    // Roll-ups 1 and 3.
    user::selectListItems(GetDlgItem(dialog, templates::rollupsId), {0, 2});
    user::click(GetDlgItem(dialog, templates::saveId));
    // Read before the dialog closes, so the new name can only be there if the save refilled the
    // list.
    names = comboItems(dialog);
  });
  EXPECT_EQ(names, (Texts{"alpha", "mine", "zeta"}));
  const std::string saved = readText(file);
  // A saved preset goes to the end of the file, so a search that starts at it sees no other
  // preset.
  const size_t mine = saved.find("preset \"mine\" {\r\n  rollup 1 \"Image sampler (antialiasing)\" {\r\n");
  ASSERT_NE(mine, std::string::npos) << saved;
  EXPECT_NE(saved.find("  rollup 3 \"Indirect illumination (GI)\" {\r\n", mine), std::string::npos);
  EXPECT_EQ(saved.find("  rollup 2 ", mine), std::string::npos);
  EXPECT_TRUE(hooks::messageBoxes().empty());
}

TEST_F(PresetsDialog, AFailedSaveShowsItsErrorOverTheMainWindow) {
  // The folder does not exist. Setting the path still succeeds, as only its text is stored; the
  // save is what fails.
  const std::string unreachable = folder / "no folder/presets.cfg";
  ASSERT_TRUE(setPresetsFile(unreachable.c_str()).isEmpty());
  // Filled beforehand, so an empty result proves that the list was read and was empty.
  Texts names = {"stale"};
  run([&](HWND dialog) {
    user::type(GetDlgItem(dialog, templates::namesId), "mine");
    user::click(GetDlgItem(dialog, templates::saveId));
    names = comboItems(dialog);
  });
  EXPECT_TRUE(names.empty());
  const std::vector<hooks::MessageBoxRecord> boxes = hooks::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Could not save preset:\n[savePreset] Cannot open file \"" + unreachable + "\"");
  EXPECT_EQ(boxes[0].caption, "Kelo error");
  // Masked so that only the icon is compared and other flags do not matter.
  EXPECT_EQ(boxes[0].type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
  // The owner is the main window and not the presets dialog.
  EXPECT_EQ(boxes[0].owner, mainWindow);
}

TEST_F(PresetsDialog, DefaultAsksFirstThenGoesBackToTheDefaultFile) {
  // The default path is joined with a backslash, so it is mapped to a path of the real file system
  // before the test writes there directly.
  writeText(kwin32::mapPath(defaultPresetsFilePath().c_str()), "preset \"standard\" { }\n");
  // No comes first because it must leave the chosen file in force. After Yes the default file
  // stays set, and a round with No would then have nothing left to show.
  for (const int answer : {IDNO, IDYES}) {
    // Cleared in each round so that the count of 1 below refers to this round alone.
    hooks::clearMessageBoxes();
    hooks::setMessageBoxAnswer(answer);
    std::string path;
    Texts names;
    run([&](HWND dialog) {
      user::click(GetDlgItem(dialog, templates::defaultId));
      // The path and the names are read after the answer but before closing, so they show what the
      // open dialog made of it.
      path = itemText(dialog, templates::pathId);
      names = comboItems(dialog);
    });
    const std::vector<hooks::MessageBoxRecord> boxes = hooks::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Are you sure you want to set the presets file to the default one?");
    EXPECT_EQ(boxes[0].caption, "Kelo presets");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    if (answer == IDNO) {
      EXPECT_EQ(path, file);
      EXPECT_EQ(names, (Texts{"alpha", "zeta"}));
    } else {
      EXPECT_EQ(path, defaultPresetsFilePath());
      EXPECT_EQ(names, Texts{"standard"});
      EXPECT_EQ(presetsFilePath(), defaultPresetsFilePath());
    }
  }
}

TEST_F(PresetsDialog, TheChooserSetsThePresetsFileOrShowsItsErrorAndStaysOpen) {
  const std::string other = folder / "other.cfg";
  writeText(other, "preset \"other\" { }\n");
  std::string shown;
  // This script is only stored here. It runs inside the click on the choose button below, so the
  // chooser has already ended when the path is read.
  hooks::setDialogScript(templates::presetsFileDialogId, [&](HWND chooser) {
    // The chooser starts with the path in force, which is checked after the run.
    shown = itemText(chooser, templates::fileNameId);
    user::type(GetDlgItem(chooser, templates::fileNameId), other);
    user::click(GetDlgItem(chooser, IDOK));
  });
  std::string path;
  Texts names;
  run([&](HWND dialog) {
    user::click(GetDlgItem(dialog, templates::chooseId));
    path = itemText(dialog, templates::pathId);
    names = comboItems(dialog);
  });
  EXPECT_EQ(shown, file);
  EXPECT_EQ(path, other);
  EXPECT_EQ(names, Texts{"other"});
  EXPECT_EQ(presetsFilePath(), other);

  // The pointer file cannot be written: the error shows and the chooser stays until Cancel.
  const std::string gone = folder / "gone";
  // From here on the pointer file would go to a folder that does not exist. TearDown puts the
  // first directory back.
  host->setDir(APP_PLUGCFG_DIR, gone.c_str());
  bool openAfterError = false;
  // Takes the place of the earlier script for the same dialog id.
  hooks::setDialogScript(templates::presetsFileDialogId, [&](HWND chooser) {
    user::type(GetDlgItem(chooser, templates::fileNameId), file);
    user::click(GetDlgItem(chooser, IDOK));
    openAfterError = !hooks::dialogEnded(chooser);
    // The failed OK leaves the chooser open, so the script has to end it itself.
    user::click(GetDlgItem(chooser, IDCANCEL));
  });
  // Opened directly this time, without the presets dialog around it.
  EXPECT_EQ(showPresetsFileDialog(mainWindow), IDCANCEL);
  EXPECT_TRUE(openAfterError);
  const std::vector<hooks::MessageBoxRecord> boxes = hooks::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Could not set the presets file name:\n[setPresetsFile] Could not open file \"" + gone +
                               "\\kelo_presets_file.cfg\"");
  EXPECT_EQ(boxes[0].caption, "Kelo error");
  EXPECT_EQ(boxes[0].type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
}

// Parses the raw template words, so the labels are checked without opening a window.
TEST_F(PresetsDialog, TheTemplatesHoldTheLabelsAndButtons) {
  const struct {
    const void* words;
    size_t size;
    const char* title;
    Texts texts;
  } cases[] = {
      {templates::presetsDialog.words, sizeof templates::presetsDialog.words, "Kelo presets",
       {"Presets file:", "...", "Presets in file:", "Available roll-ups:", "Load", "Save", "Default", "Close"}},
      {templates::presetsFileDialog.words, sizeof templates::presetsFileDialog.words, "Choose a Kelo presets file",
       {"File name:", "OK", "Cancel"}},
  };
  for (const auto& c : cases) {
    kwin32::DialogTemplate parsed;
    ASSERT_TRUE(kwin32::parseDialogTemplate(c.words, c.size, parsed));
    EXPECT_EQ(parsed.title, c.title);
    Texts texts;
    // Controls without a text, such as the name and path fields, are passed over. The rest must
    // come in template order, not just be present.
    for (const kwin32::DialogItem& item : parsed.items)
      if (!item.text.empty()) texts.push_back(item.text);
    EXPECT_EQ(texts, c.texts) << c.title;
  }
}

}  // namespace
