// The material wrapper and the reflect/refract map as the host meets them in the loaded plug-in:
// their rows of the class table and their rollouts, whose controls follow "matteSurface" and
// "Type".
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/dlldir.h"
#include "host/hostapp.h"
#include "host/mtl.h"
#include "host/mtlrendercompat.h"
#include "host/paramblock.h"
#include "host/paramdlg.h"
#include "host/rollupwindow.h"
#include "kelotestsupport.h"

#include "startedhost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The host is started once for the suite, while each test gets a fresh editor and opens at most
// one dialog on it. A test that calls open must call close before it deletes the object, because
// the dialog was made by that object.
class WrapperMapModule : public StartedHost {
protected:
  // The rollout page of object's dialog; the editor window and dialog are freed by close.
  HWND open(MtlBase *object) {
    editorWindow = CreateWindowExA(0, "STATIC", "editor", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    dialog = object->CreateParamDlg(editorWindow, &editor);
    EXPECT_NE(dialog, nullptr);
    // The dialog adds its rollout to the editor's rollup while it is created, so the first panel
    // is the page under test.
    return editor.GetIRollup()->GetPanelDlg(0);
  }
  void close() {
    // The dialog goes before the window that was passed to it as its parent.
    dialog->DeleteThis();
    DestroyWindow(editorWindow);
  }
  static bool enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }

  HWND editorWindow = nullptr;
  HeadlessMtlParams editor;
  ParamDlg *dialog = nullptr;
};

TEST_F(WrapperMapModule, ClassRowsMakeTheWrapperAndTheMap) {
  struct Row {
    int index;
    const char *name;
    SClass_ID superClass;
    Class_ID id;
  };
  // The index is the class's position in the plug-in's table, so reordering that table breaks
  // these rows even when the classes themselves are unchanged.
  for (const Row &row : {Row{1, "KeloMap", 0xc10, Class_ID(0x3c8dd69c, 0x50b00b5)},
                         Row{4, "KeloMtlWrapper", 0xc00, Class_ID(0x409517df, 0x3a5f44b6)}}) {
    SCOPED_TRACE(row.name);
    ClassDesc2 *cd = quilmarClass(row.index);
    ASSERT_NE(cd, nullptr);
    EXPECT_STREQ(cd->ClassName(), row.name);
    EXPECT_STREQ(cd->InternalName(), row.name);
    EXPECT_STREQ(cd->Category(), "");
    EXPECT_EQ(cd->SuperClassID(), row.superClass);
    EXPECT_EQ(cd->ClassID(), row.id);
    IMtlRender_Compability_MtlBase *compatibility = GetIMtlRender_Compability_MtlBase(*cd);
    ASSERT_NE(compatibility, nullptr);
    // Class 0 of the same plug-in is the renderer that both classes have to accept.
    EXPECT_TRUE(compatibility->IsCompatibleWithRenderer(*quilmarClass(0)));
    auto *object = static_cast<MtlBase *>(cd->Create(FALSE));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ClassID(), row.id);
    object->DeleteThis();
  }
  // The map keeps the browser's own icon; the wrapper has the main material's.
  HIMAGELIST icons = nullptr;
  int inactive = 0, active = 0, disabled = 0;
  EXPECT_FALSE(GetIMtlRender_Compability_MtlBase(*quilmarClass(1))
                   ->GetCustomMtlBrowserIcon(icons, inactive, active, disabled));
  EXPECT_TRUE(GetIMtlRender_Compability_MtlBase(*quilmarClass(4))
                  ->GetCustomMtlBrowserIcon(icons, inactive, active, disabled));
}

// The ten listed controls start disabled, while 918 and 941 are usable from the beginning.
TEST_F(WrapperMapModule, TheWrapperEnablesItsMatteControlsWithMatteSurface) {
  auto *wrapper = static_cast<Mtl *>(quilmarClass(4)->Create(FALSE));
  HWND page = open(wrapper);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(editor.rollup().pageTitle(page), "KeloMtlWrapper parameters");
  for (int id : {921, 922, 923, 924, 926, 928, 930, 940, 935, 939})
    EXPECT_FALSE(enabled(page, id)) << id;
  EXPECT_TRUE(enabled(page, 918));
  EXPECT_TRUE(enabled(page, 941));
  // Sets parameter 8 through the block, not through a control. The open page has to follow the
  // block's change by itself, since nothing here asks it to refresh.
  wrapper->GetParamBlockByID(0)->SetValue(8, 0, 1);
  for (int id : {921, 922, 923, 924, 926, 928, 930, 940, 935, 939})
    EXPECT_TRUE(enabled(page, id)) << id;
  close();
  wrapper->DeleteThis();
}

// Controls 1051 and 294 belong to the initial type, 1061 and 286 to type 1. Setting parameter 1
// must swap the groups: checking both before and after catches a page that merely enables the new
// group and leaves the old one on.
TEST_F(WrapperMapModule, TheMapEnablesTheGroupOfItsType) {
  auto *map = static_cast<Texmap *>(quilmarClass(1)->Create(FALSE));
  HWND page = open(map);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(editor.rollup().pageTitle(page), "Parameters");
  EXPECT_TRUE(enabled(page, 1051));
  EXPECT_TRUE(enabled(page, 294));
  EXPECT_FALSE(enabled(page, 1061));
  EXPECT_FALSE(enabled(page, 286));
  map->GetParamBlockByID(0)->SetValue(1, 0, 1);
  EXPECT_FALSE(enabled(page, 1051));
  EXPECT_FALSE(enabled(page, 294));
  EXPECT_TRUE(enabled(page, 1061));
  EXPECT_TRUE(enabled(page, 286));
  close();
  map->DeleteThis();
}

}  // namespace
