// The mesh export's script commands as scripts reach them: the core interface "KeloCommands" of
// quilmar loaded from its folder, over the headless host's scene and selection, with the export
// dialog (1315) driven as a user would.
#include "host/coreinterface.h"
#include "host/functionpublishing.h"
#include "host/inode.h"
#include "host/scene.h"
#include "host/triobject.h"
#include "loadedquilmar.h"
#include "testing/tempfolder.h"
#include "winuseraction.h"
#include <winhooks.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

class MeshExportCommands : public LoadedQuilmar {
 protected:
  void SetUp() override {
    LoadedQuilmar::SetUp();
    FPInterfaceDesc* desc = findPublishedInterface("KeloCommands");
    ASSERT_NE(desc, nullptr);
    // The interface is found by its published name, but the commands are then called through the
    // instance that the core hands out for its id, the way scripts get to it.
    commands = GetCOREInterface(desc->GetID());
    ASSERT_NE(commands, nullptr);
    ip->ClearNodeSelection();
    // Exports without a folder go to the host's export folder, so it is pointed at a temporary one
    // that the test can check.
    ip->setDir(APP_EXPORT_DIR, exports.path().c_str());
    // Dialogs and message boxes are recorded for the whole process. The tests count them, so each
    // test starts from none.
    kwin32::hooks::clearDialogs();
    kwin32::hooks::clearMessageBoxes();
    kwin32::hooks::clearCommonDialogs();
  }
  void TearDown() override {
    // A script left in place would run again on the next dialog with the same number.
    kwin32::hooks::clearDialogScripts();
    LoadedQuilmar::TearDown();
  }
  void select(const char* name) {
    TriObject* tri = CreateNewTriObject();
    Mesh& mesh = tri->GetMesh();
    mesh.setNumVerts(3);
    mesh.setNumFaces(1);
    mesh.setVert(1, Point3(1.0f, 0.0f, 0.0f));
    mesh.setVert(2, Point3(0.0f, 1.0f, 0.0f));
    mesh.faces[0].setVerts(0, 1, 2);
    ip->SelectNode(scene.CreateObjectNode(tri, name), 0);
  }
  // Runs command fid with the values given; its int answer.
  int call(int fid, std::vector<FPValue> values = {}) {
    FPParams params;
    // The values are passed by position. A command's optional arguments can be left off at the
    // end, but not skipped in the middle.
    for (const FPValue& value : values) params.params.Append(1, &value);
    FPValue result;
    EXPECT_EQ(commands->_dispatch_fn(FunctionID(fid), 0, result, &params), FPS_OK);
    return result.i;
  }
  static std::string itemText(HWND dialog, int id) {
    char text[512] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
  }

  // These ids are also the positions in the published table, which the next test checks name by
  // name.
  static constexpr int doKeloMeshExport = 0, keloMeshExport = 1;
  Interface* ip = GetCOREInterface();
  FPInterface* commands = nullptr;
  HostScene scene;
  TempFolder exports{"meshexportdir"};
  TempFolder folder{"meshexportcommands"};
};

TEST_F(MeshExportCommands, PublishesTheFourCommands) {
  FPInterfaceDesc* desc = commands->GetDesc();
  ASSERT_EQ(desc->functions.size(), 4u);
  const char* names[] = {"doKeloMeshExport", "keloMeshExport", "doKeloObjectProperties", "setKeloSilentMode"};
  for (int id = 0; id < 4; id++) EXPECT_EQ(desc->functions[size_t(id)].internalName, names[id]);
  // Scripts give the arguments of keloMeshExport by keyword, so each of them may be absent.
  for (const FPParamDef& param : desc->functions[1].params) EXPECT_TRUE(param.keyArg) << param.internalName;
}

TEST_F(MeshExportCommands, ScriptedExportTakesItsPlaceFromTheMeshFile) {
  EXPECT_EQ(call(keloMeshExport), 0) << "nothing selected";
  select("Teapot01");
  const std::string allPath = folder / "all";
  const std::string folderOnly = folder.path() + "\\";
  struct Case {
    const char* what;
    std::optional<std::string> meshFile;
    std::optional<bool> exportMultiple;
    std::string written;
  };
  const Case cases[] = {
      {"no keywords: one file per node in the export folder", std::nullopt, std::nullopt,
       exports / "Teapot01.klmesh"},
      {"a single file gets the default extension", allPath, false, folder / "all.klmesh"},
      {"only a folder: files named after the nodes", folderOnly, true, folder / "Teapot01.klmesh"},
      {"no folder: the export folder", std::string("scene.klmesh"), false, exports / "scene.klmesh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FPValue> values;
    // The file name is the first argument and exportMultiple the second. If only the second is
    // given, a null name has to hold the first place.
    if (c.meshFile || c.exportMultiple) values.push_back(FPValue(TYPE_FILENAME, c.meshFile ? c.meshFile->c_str() : nullptr));
    if (c.exportMultiple) values.push_back(FPValue(*c.exportMultiple ? 1 : 0));
    // The answer is 1 now that a node is selected, where the same command gave 0 at the start of
    // the test.
    EXPECT_EQ(call(keloMeshExport, values), 1);
    EXPECT_TRUE(std::filesystem::exists(c.written)) << c.written;
    // The file is removed so that each case has to write its own.
    std::filesystem::remove(c.written);
  }
}

TEST_F(MeshExportCommands, DialogEditsTheSettingsAndExportsOnOk) {
  call(doKeloMeshExport);
  // With nothing selected the command stops at a message, and the export dialog does not open at
  // all.
  ASSERT_EQ(kwin32::hooks::messageBoxes().size(), 1u);
  EXPECT_EQ(kwin32::hooks::messageBoxes()[0].text, "No objects selected.");
  EXPECT_EQ(kwin32::hooks::messageBoxes()[0].caption, "Kelo mesh export");
  EXPECT_TRUE(kwin32::hooks::dialogs().empty());

  select("Box01");
  // First run: single file proposed, switched to multiple files, then cancelled.
  kwin32::hooks::setDialogScript(1315, [](HWND dialog) {
    // The proposed name is the selected node's name with the default extension.
    EXPECT_EQ(itemText(dialog, 1394), "Box01.klmesh");
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1392), UINT(BST_CHECKED));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 1394)));
    // With 1393, multiple files, the names come from the nodes, so choosing a single file through
    // 1395 is switched off.
    kwin32::user::click(GetDlgItem(dialog, 1393));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 1395)));
    // 532 leaves the dialog with result 0, but the switch to multiple files made before it is
    // kept.
    kwin32::user::click(GetDlgItem(dialog, 532));
  });
  call(doKeloMeshExport);
  ASSERT_EQ(kwin32::hooks::dialogs().size(), 1u);
  EXPECT_EQ(kwin32::hooks::dialogs()[0].caption, "Kelo mesh export");
  EXPECT_EQ(kwin32::hooks::dialogs()[0].result, 0);

  // Second run: the cancelled choice stayed; a file picked elsewhere keeps only its name, and
  // the folder field decides where it goes.
  const std::string target = folder.path();
  // Both answers are queued before the command runs, since the script opens the two dialogs while
  // the command is still busy.
  kwin32::hooks::queueFileDialogAnswer("D:\\other\\a.klmesh");
  kwin32::hooks::queueFolderDialogAnswer(target);
  kwin32::hooks::setDialogScript(1315, [](HWND dialog) {
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1393), UINT(BST_CHECKED)) << "multiple files, as left by Cancel";
    // Back to a single file first, because 1395 is disabled while multiple files are chosen.
    kwin32::user::click(GetDlgItem(dialog, 1392));
    kwin32::user::click(GetDlgItem(dialog, 1395));
    // The folder D:\other of the picked file is dropped, and only a.klmesh reaches the name field.
    EXPECT_EQ(itemText(dialog, 1394), "a.klmesh");
    kwin32::user::click(GetDlgItem(dialog, 1397));
    // 529 accepts the dialog with result 1, and the export then runs within the same command.
    kwin32::user::click(GetDlgItem(dialog, 529));
  });
  call(doKeloMeshExport);
  // The dialog of the first run is still on record, so the second run is entry 1.
  ASSERT_EQ(kwin32::hooks::dialogs().size(), 2u);
  EXPECT_EQ(kwin32::hooks::dialogs()[1].result, 1);
  ASSERT_EQ(kwin32::hooks::fileDialogs().size(), 1u);
  EXPECT_TRUE(kwin32::hooks::fileDialogs()[0].save);
  EXPECT_EQ(kwin32::hooks::fileDialogs()[0].title, "Choose destination kelo mesh file");
  // The file dialog starts from the name that was in the field, not from an empty one.
  EXPECT_EQ(kwin32::hooks::fileDialogs()[0].initialName, "Box01.klmesh");
  ASSERT_EQ(kwin32::hooks::folderDialogs().size(), 1u);
  EXPECT_EQ(kwin32::hooks::folderDialogs()[0].title, "Choose a folder for the mesh files");
  EXPECT_EQ(kwin32::hooks::folderDialogs()[0].flags, 0x51u);
  // The name comes from the file dialog and the folder from the folder dialog.
  EXPECT_TRUE(std::filesystem::exists(folder / "a.klmesh"));
}

}  // namespace
