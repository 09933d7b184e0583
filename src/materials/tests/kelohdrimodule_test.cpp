// The HDRI map as the host meets it in the loaded plug-in: its row of the class table and its
// rollout, whose Browse button asks the open-file dialog for the image.
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/customcontrols.h"
#include "host/dlldir.h"
#include "host/hostapp.h"
#include "host/mtl.h"
#include "host/paramblock.h"
#include "host/paramdlg.h"
#include "host/rollupwindow.h"
#include "kelotestsupport.h"
#include "winhooks.h"

#include "startedhost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Two tests reach the map through the plug-in's class descriptor at index 8. The first checks the
// descriptor and the object it creates. The second follows a path string from the parameter block
// into the rollout, through a scripted open-file dialog, and back to the block and the page's edit
// control. Each test owns the map it creates and ends it with DeleteThis.
const Class_ID keloHDRIId(0x6769144b, 0x2c1017d);

using KeloHDRIModule = StartedHost;

TEST_F(KeloHDRIModule, ClassIndexEightMakesTheMap) {
  ClassDesc2 *cd = quilmarClass(8);
  ASSERT_NE(cd, nullptr);
  EXPECT_STREQ(cd->ClassName(), "KeloHDRI");
  EXPECT_STREQ(cd->InternalName(), "KeloHDRI");
  EXPECT_STREQ(cd->Category(), "");
  EXPECT_EQ(cd->SuperClassID(), 0xc10u);
  EXPECT_EQ(cd->ClassID(), keloHDRIId);
  EXPECT_TRUE(cd->IsPublic());
  auto *map = static_cast<Texmap *>(cd->Create(FALSE));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->ClassID(), keloHDRIId);
  ASSERT_NE(map->GetParamBlockByID(0), nullptr);
  EXPECT_STREQ(map->GetParamBlockByID(0)->GetDesc()->int_name, "Params");
  map->DeleteThis();
}

TEST_F(KeloHDRIModule, BrowseAsksForTheImageAndStoresTheChoice) {
  auto *map = static_cast<Texmap *>(quilmarClass(8)->Create(FALSE));
  IParamBlock2 *block = map->GetParamBlockByID(0);
  // The path is stored before the page exists, so it can serve as the value a cancelled dialog
  // must keep and as the name the dialog opens with.
  block->SetValue(0, 0, "c:\\skies\\old.hdr");
  HWND editorWindow = CreateWindowExA(0, "STATIC", "editor", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  HeadlessMtlParams editor;
  ParamDlg *dialog = map->CreateParamDlg(editorWindow, &editor);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(editor.rollup().GetNumPanels(), 1);
  HWND page = editor.GetIRollup()->GetPanelDlg(0);
  EXPECT_EQ(editor.rollup().pageTitle(page), "Parameters");
  // SendMessageA returns only after the page has handled the command, so the checks can follow a
  // click directly.
  const auto click = [&] {
    SendMessageA(page, WM_COMMAND, MAKELONG(692, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 692)));
  };

  kwin32::hooks::clearCommonDialogs();
  // An empty answer plays the user cancelling, which must leave the stored path alone.
  kwin32::hooks::queueFileDialogAnswer(std::nullopt);
  click();
  EXPECT_STREQ(block->GetStr(0), "c:\\skies\\old.hdr");
  kwin32::hooks::queueFileDialogAnswer(std::string("c:\\skies\\noon.hdr"));
  click();
  EXPECT_STREQ(block->GetStr(0), "c:\\skies\\noon.hdr");
  char shown[64] = {};
  ICustEdit *edit = GetICustEdit(GetDlgItem(page, 1334));
  ASSERT_NE(edit, nullptr);
  edit->GetText(shown, sizeof shown);
  ReleaseICustEdit(edit);
  EXPECT_STREQ(shown, "c:\\skies\\noon.hdr");

  const std::vector<kwin32::hooks::FileDialogRecord> dialogs = kwin32::hooks::fileDialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  for (const auto &record : dialogs) {
    EXPECT_FALSE(record.save);
    EXPECT_EQ(record.title, "Choose HDR image");
    EXPECT_EQ(record.filters, (std::vector<std::pair<std::string, std::string>>{
                                  {"Radiance HDR image (*.hdr)", "*.hdr"},
                                  {"Image file list (*.ifl)", "*.ifl"},
                                  {"All files (*.*)", "*.*"}}));
    // Both dialogs open on old.hdr: the cancelled one changed nothing, and noon.hdr is stored only
    // after the second has opened.
    EXPECT_EQ(record.initialName, "c:\\skies\\old.hdr");
  }
  // The dialog goes first, while the map it edits and the window it was created under still exist.
  dialog->DeleteThis();
  map->DeleteThis();
  DestroyWindow(editorWindow);
}

}  // namespace
