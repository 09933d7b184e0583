// The light material as the host meets it in the loaded plug-in: its row of the class table, its
// rollout, and the open state that the materials' rollouts keep from one editor dialog to the next.
#include "host/classdesc.h"
#include "host/hosthooks.h"
#include "host/mtl.h"
#include "host/paramdlg.h"
#include "host/rollupwindow.h"

#include "startedhost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class LightMtlModule : public StartedHost {
protected:
  // The dialog of a new material of class index, shown in editor; deleted with the material by close.
  void open(int index) {
    mtl = static_cast<Mtl *>(quilmarClass(index)->Create(FALSE));
    ASSERT_NE(mtl, nullptr);
    editorWindow = CreateWindowExA(0, "STATIC", "editor", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    dialog = mtl->CreateParamDlg(editorWindow, &editor);
    ASSERT_NE(dialog, nullptr);
  }
  void close() {
    dialog->DeleteThis();
    mtl->DeleteThis();
    DestroyWindow(editorWindow);
  }
  bool pageOpen(int i) { return editor.rollup().IsPanelOpen(i) != FALSE; }
  void toggle(int i) { hosthooks::toggleRollupPage(&editor.rollup(), editor.rollup().GetPanelDlg(i)); }

  Mtl *mtl = nullptr;
  HWND editorWindow = nullptr;
  HeadlessMtlParams editor;
  ParamDlg *dialog = nullptr;
};

TEST_F(LightMtlModule, ClassRowTenMakesTheMaterialWithItsParamsRollout) {
  ClassDesc2 *cd = quilmarClass(10);
  ASSERT_NE(cd, nullptr);
  EXPECT_STREQ(cd->ClassName(), "KeloLightMtl");
  EXPECT_STREQ(cd->InternalName(), "KeloLightMtl");
  EXPECT_STREQ(cd->Category(), "Kelo");
  EXPECT_EQ(cd->SuperClassID(), 0xc00u);
  EXPECT_EQ(cd->ClassID(), Class_ID(0x7ccf263e, 0x3f5b39b9));
  EXPECT_TRUE(cd->IsPublic());

  open(10);
  ASSERT_EQ(editor.rollup().GetNumPanels(), 1);
  HWND page = editor.rollup().GetPanelDlg(0);
  EXPECT_EQ(editor.rollup().pageTitle(page), "Params");
  EXPECT_TRUE(pageOpen(0));
  for (int id : {1463, 1464, 1465, 1466, 1467, 1130, 1471, 1472})
    EXPECT_NE(GetDlgItem(page, id), nullptr) << id;
  char text[64] = {};
  GetWindowTextA(GetDlgItem(page, 1130), text, sizeof text);
  EXPECT_STREQ(text, "Emit light on back side");
  close();
}

TEST_F(LightMtlModule, RolloutsOpenAsTheUserLeftThemInTheLastDialog) {
  // The light material's one rollout, and the main material's first (open) and third (rolled up).
  struct Case {
    int classIndex, page;
    bool startsOpen;
  } cases[] = {{10, 0, true}, {5, 0, true}, {5, 2, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.classIndex * 10 + c.page);
    open(c.classIndex);
    EXPECT_EQ(pageOpen(c.page), c.startsOpen);
    toggle(c.page);
    close();
    open(c.classIndex);
    EXPECT_EQ(pageOpen(c.page), !c.startsOpen);
    toggle(c.page);
    close();
    open(c.classIndex);
    EXPECT_EQ(pageOpen(c.page), c.startsOpen);
    close();
  }
}

}  // namespace
