// The proxy's rollout as the host meets it: entry 9 of quilmar's class table once the plug-in is
// loaded from its folder, its parameters' local names and the controls of dialog 198.
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/customcontrols.h"
#include "host/paramblock.h"
#include "host/paramblockdesc.h"
#include "host/rollupwindow.h"
#include "loadedquilmar.h"
#include "proxy/keloproxy.h"
#include "proxysquares.h"
#include "testing/tempfolder.h"
#include "winuseraction.h"
#include <winhooks.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class ProxyRollout : public LoadedQuilmar {
 protected:
  void SetUp() override {
    // The base class comes first, because classAt looks into the class table of the plug-in it
    // loads.
    LoadedQuilmar::SetUp();
    descriptor = classAt(9);
    ASSERT_NE(descriptor, nullptr);
    proxy = static_cast<Object*>(descriptor->Create(FALSE));
    block = proxy->GetParamBlock(0);
    ASSERT_NE(block, nullptr);
  }
  void TearDown() override {
    // The proxy goes before the base class tears down, while the plug-in that made it is still in
    // place. It is null when SetUp stopped before creating it.
    if (proxy) proxy->DeleteThis();
    LoadedQuilmar::TearDown();
  }
  static std::string windowText(HWND window) {
    char buffer[128] = {};
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
  }
  static std::string editText(HWND edit) {
    char buffer[512] = {};
    // The control taken from the window is given back on the way out. For a window that is no
    // custom edit the buffer stays zeroed and the answer is an empty string.
    ICustEdit* control = GetICustEdit(edit);
    if (control) control->GetText(buffer, sizeof buffer);
    ReleaseICustEdit(control);
    return buffer;
  }

  ClassDesc2* descriptor = nullptr;
  Object* proxy = nullptr;
  IParamBlock2* block = nullptr;
  TempFolder folder{"keloproxyrollout"};
};

TEST_F(ProxyRollout, ParametersCarryTheirLocalNames) {
  EXPECT_STREQ(descriptor->ClassName(), "KeloProxy");
  ParamBlockDesc2* desc = block->GetDesc();
  EXPECT_EQ(text(descriptor, desc->title), "MeshProxy params");
  EXPECT_EQ(desc->dlg_template, 198);
  EXPECT_EQ(text(descriptor, desc->GetParamDef(proxy_fileName)->local_name), "fileName");
  EXPECT_EQ(text(descriptor, desc->GetParamDef(proxy_display)->local_name), "display");
}

TEST_F(ProxyRollout, ShowsTheBlockAndBrowsePicksTheFile) {
  RollupWindow& panel = commandPanelRollup();
  // Other pages may already be open. The new one is appended, so the old count is also its index:
  // with 2 pages before, it is page 2.
  const int before = panel.GetNumPanels();
  proxy->BeginEditParams(GetCOREInterface(), 0, nullptr);
  ASSERT_EQ(panel.GetNumPanels(), before + 1);
  HWND page = panel.GetPanelDlg(before);
  EXPECT_EQ(panel.pageTitle(page), "MeshProxy params");
  RECT size{0, 0, 108, 74};
  // The template's size of 108 by 74 is in dialog units, which depend on the dialog's font. They
  // are turned into pixels before being compared with the client area.
  MapDialogRect(page, &size);
  RECT shown{};
  GetClientRect(page, &shown);
  EXPECT_EQ(shown.right, size.right);
  EXPECT_EQ(windowText(GetDlgItem(page, 1401)), "Browse");
  EXPECT_EQ(windowText(GetDlgItem(page, 1407)), "bounding box");
  EXPECT_EQ(windowText(GetDlgItem(page, 1408)), "preview from file");
  EXPECT_EQ(SendDlgItemMessageA(page, 1408, BM_GETCHECK, 0, 0), BST_CHECKED) << "display starts at the preview";

  // The click alone must reach the parameter block; no apply step follows.
  kwin32::user::click(GetDlgItem(page, 1407));
  EXPECT_EQ(block->GetInt(proxy_display), int(proxyDisplayBox));

  const std::string file = writeSquaresFile(folder / "browsed.klmesh", {ProxySquare{}}, true);
  kwin32::hooks::clearCommonDialogs();
  // The answer has to be queued before the click, since the dialog is opened and answered within
  // it.
  kwin32::hooks::queueFileDialogAnswer(file);
  kwin32::user::click(GetDlgItem(page, 1401));
  ASSERT_EQ(kwin32::hooks::fileDialogs().size(), 1u);
  EXPECT_EQ(kwin32::hooks::fileDialogs()[0].title, "Choose external mesh file");
  EXPECT_STREQ(block->GetStr(proxy_fileName), file.c_str());
  // The picked name has to arrive in two places, the block and the control that shows it.
  EXPECT_EQ(editText(GetDlgItem(page, 1106)), file) << "the edit box shows the picked file";

  proxy->EndEditParams(GetCOREInterface(), 0, nullptr);
  // Ending the edit takes the page away again and leaves any earlier pages alone.
  EXPECT_EQ(panel.GetNumPanels(), before);
}

}  // namespace
