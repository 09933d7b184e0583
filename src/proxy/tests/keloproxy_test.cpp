// The proxy object of the host: its preview and box read from the file when its name changes,
// through the host's map paths when needed, the files it reports, cloning, and what it draws and
// how it is picked in the headless viewport.
#include "proxy/keloproxy.h"

#include "host/bitmap.h"
#include "host/classdesc.h"
#include "host/inode.h"
#include "host/nameenumcallback.h"
#include "host/paramblock.h"
#include "host/remapdir.h"
#include "host/viewexp.h"
#include "proxysquares.h"
#include "testing/tempfolder.h"
#include <winhooks.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class RecordedNames : public NameEnumCallback {
 public:
  // The name is copied into a std::string, so the record stays good after the caller's buffer is
  // gone.
  void RecordName(const char* name) override { names.push_back(name); }
  std::vector<std::string> names;
};

// A proxy made as the host makes it, freed with DeleteThis.
struct Proxy {
  // The created instance is taken as an Object first and only then cast down to KeloProxy, so that
  // the second cast can adjust the pointer if the two differ.
  Proxy() : object(static_cast<KeloProxy*>(static_cast<Object*>(GetKeloProxyDesc()->Create(FALSE)))) {}
  ~Proxy() { object->DeleteThis(); }
  KeloProxy* operator->() const { return object; }
  // Goes through the parameter block and not through a load call. The tests look at the preview
  // right afterwards, so setting the value must itself make the proxy read the file.
  void setFile(const std::string& name) { object->GetParamBlock(0)->SetValue(proxy_fileName, 0, name.c_str()); }

  KeloProxy* object;
};

class KeloProxyTest : public ::testing::Test {
 protected:
  TempFolder folder{"keloproxy"};
};

TEST_F(KeloProxyTest, BoxIsThePreviewsWhenTheFileHasOne) {
  // Mesh squares over x 0-1 and 10-11; the preview is the first one.
  const std::vector<ProxySquare> squares = {ProxySquare{}, ProxySquare{.x = 10.0f}};
  Proxy withPreview, without;
  withPreview.setFile(writeSquaresFile(folder / "preview.klmesh", squares, true));
  without.setFile(writeSquaresFile(folder / "plain.klmesh", squares, false));

  // Both sizes count single numbers: four corners of three coordinates make 12, two triangles of
  // three indices make 6. The box ends at 1 although the second mesh square reaches 11, because
  // the preview holds the first square alone.
  EXPECT_EQ(withPreview->previewVertices().size(), 12u);
  EXPECT_EQ(withPreview->previewFaces().size(), 6u);
  EXPECT_EQ(withPreview->localBox().pmax.x, 1.0f);

  // With no preview to go by, the box spans all the mesh squares: from 0 to 10 plus the side of 1,
  // which is 11.
  EXPECT_TRUE(without->previewFaces().empty());
  EXPECT_EQ(without->localBox().pmin.x, 0.0f);
  EXPECT_EQ(without->localBox().pmax.x, 11.0f);
}

TEST_F(KeloProxyTest, FileIsFoundThroughTheMapPathsAndAMissingOneKeepsTheBox) {
  TempFolder maps{"keloproxymaps"};
  // Size 2 gives the box an extent of its own, so the later check for a kept box cannot be met by
  // a default square of size 1.
  writeSquaresFile(maps / "mapped.klmesh", {ProxySquare{.size = 2.0f}}, true);
  TheManager->AddMapPath(maps.path().c_str());
  Proxy proxy;
  // The name carries no folder, so the file can be reached only by way of the map path registered
  // above.
  proxy.setFile("mapped.klmesh");
  EXPECT_EQ(proxy->previewFaces().size(), 6u);
  EXPECT_EQ(proxy->localBox().pmax.x, 2.0f);

  // A new name drops the old preview even when nothing can be read for it, while the box keeps the
  // extent of 2 from the last file.
  proxy.setFile(folder / "gone.klmesh");
  EXPECT_TRUE(proxy->previewFaces().empty());
  EXPECT_EQ(proxy->localBox().pmax.x, 2.0f) << "the box stays as it was";
}

TEST_F(KeloProxyTest, ReportsItsFileAsStoredAndMissingOnesOnlyWhenAsked) {
  struct Case {
    const char* what;
    bool exists;
    DWORD flags;
    size_t recorded;
  };
  for (const Case& c : {Case{"present, all files", true, 0, 1}, Case{"present, missing only", true, FILE_ENUM_MISSING_ONLY, 0},
                        Case{"gone, missing only", false, FILE_ENUM_MISSING_ONLY, 1}}) {
    SCOPED_TRACE(c.what);
    const std::string name = folder / "reported.klmesh";
    // The cases share one path. Without this removal the last case would still find the file that
    // the case before it wrote.
    std::filesystem::remove(name);
    if (c.exists) writeSquaresFile(name, {ProxySquare{}});
    Proxy proxy;
    proxy.setFile(name);
    RecordedNames names;
    proxy->EnumAuxFiles(names, c.flags);
    ASSERT_EQ(names.names.size(), c.recorded);
    if (c.recorded) {
      EXPECT_EQ(names.names[0], name);
    }
  }
  // A proxy that was never given a name has nothing to report, even with flags 0, which asks for
  // all files.
  Proxy unnamed;
  RecordedNames none;
  unnamed->EnumAuxFiles(none, 0);
  EXPECT_TRUE(none.names.empty());
}

TEST_F(KeloProxyTest, CloneKeepsTheNameAndReadsNothing) {
  Proxy proxy;
  proxy.setFile(writeSquaresFile(folder / "cloned.klmesh", {ProxySquare{}}, true));
  RemapDir remap;
  auto* copy = static_cast<KeloProxy*>(proxy->Clone(remap));
  EXPECT_STREQ(copy->GetParamBlock(0)->GetStr(proxy_fileName), (folder / "cloned.klmesh").c_str());
  EXPECT_TRUE(copy->previewFaces().empty());
  EXPECT_TRUE(copy->localBox().IsEmpty());
  // The clone has the name but neither preview nor box until it is told to load. This call reads
  // the file by the copied name.
  copy->loadMeshFile();
  EXPECT_EQ(copy->previewFaces().size(), 6u);
  // The clone is not held by a Proxy, so nothing else in the test frees it.
  copy->DeleteThis();
}

TEST_F(KeloProxyTest, DrawsPreviewOrBoxAndIsPickedOnWhatItDraws) {
  const std::string file = writeSquaresFile(folder / "drawn.klmesh", {ProxySquare{.size = 20.0f}}, true);
  Proxy proxy;
  proxy.setFile(file);
  INode node("proxy");
  node.SetWireColor(RGB(255, 0, 0));
  ViewExp view;
  GraphicsWindow& gw = *view.getGW();

  proxy->Display(0, &node, &view, 0);
  // Six preview indices, three to a face, give two outlines. The wire colour arrives scaled from
  // 0-255 to 0-1.
  ASSERT_EQ(gw.polylines().size(), 2u) << "one closed outline per preview face";
  EXPECT_EQ(gw.polylines()[0].colour, Point3(1.0f, 0.0f, 0.0f));

  // Switching to the box redraws from what was read: the file is not read again.
  std::filesystem::remove(file);
  proxy->GetParamBlock(0)->SetValue(proxy_display, 0, int(proxyDisplayBox));
  EXPECT_EQ(proxy->previewFaces().size(), 6u);
  // The outlines of the first Display are still recorded and would be counted along with those of
  // the box.
  gw.clearPolylines();
  node.setSelected(TRUE);
  proxy->Display(0, &node, &view, 0);
  // One line for each of the 12 edges of the box. A selected node is drawn in the selection colour
  // in place of its wire colour.
  ASSERT_EQ(gw.polylines().size(), 12u);
  EXPECT_EQ(gw.polylines()[0].colour, GetUIColor(COLOR_SELECTION));

  // The box runs from 0 to 20 in x along y = 0, so (10, 0) falls on an edge, while (100, 100) is
  // far outside.
  IPoint2 onEdge(10, 0), far(100, 100);
  EXPECT_TRUE(proxy->HitTest(0, &node, HITTYPE_POINT, 0, 0, &onEdge, &view));
  EXPECT_FALSE(proxy->HitTest(0, &node, HITTYPE_POINT, 0, 0, &far, &view));
  // The same far point that misses as a point pick is answered with 1 here, so this hit type does
  // not depend on the drawn lines.
  EXPECT_EQ(proxy->HitTest(0, &node, 2, 0, 0, &far, &view), 1) << "window selection is the host's";
}

TEST_F(KeloProxyTest, OneClickPlacesTheProxyAndPicksItsFile) {
  const std::string file = writeSquaresFile(folder / "picked.klmesh", {ProxySquare{}}, true);
  // The dialog records outlast a single test. They are cleared before the answer is queued, so
  // that the count below is of this test's dialogs alone.
  kwin32::hooks::clearCommonDialogs();
  kwin32::hooks::queueFileDialogAnswer(file);
  Proxy proxy;
  ViewExp view;
  // At half a unit per pixel the click at (6, 8) must place the proxy at (3, 4, 0).
  view.worldPerPixel = 0.5f;
  Matrix3 creation(TRUE);
  CreateMouseCallBack* create = proxy->GetCreateMouseCallBack();
  EXPECT_EQ(create->proc(&view, MOUSE_MOVE, 0, 0, IPoint2(2, 4), creation), CREATE_CONTINUE);
  EXPECT_EQ(create->proc(&view, MOUSE_POINT, 0, 0, IPoint2(6, 8), creation), CREATE_STOP);
  EXPECT_EQ(creation.GetTrans(), Point3(3.0f, 4.0f, 0.0f));

  const std::vector<kwin32::hooks::FileDialogRecord> dialogs = kwin32::hooks::fileDialogs();
  // Two mouse messages were sent but one dialog was opened: moving only follows the mouse, the
  // click asks for the file.
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "Choose external mesh file");
  ASSERT_EQ(dialogs[0].filters.size(), 2u);
  EXPECT_EQ(dialogs[0].filters[0].second, "*.klmesh");
  EXPECT_EQ(dialogs[0].defaultExtension, "klmesh");
  EXPECT_STREQ(proxy->GetParamBlock(0)->GetStr(proxy_fileName), file.c_str());
  EXPECT_EQ(proxy->previewFaces().size(), 6u) << "the picked file is read";

  // Cancelling the dialog keeps the file.
  proxy->browseMeshFile();
  // The single queued answer was used up by the click, so this second dialog ended without a file.
  EXPECT_STREQ(proxy->GetParamBlock(0)->GetStr(proxy_fileName), file.c_str());
  EXPECT_EQ(create->proc(&view, MOUSE_ABORT, 0, 0, IPoint2(0, 0), creation), CREATE_ABORT);
}

}  // namespace
