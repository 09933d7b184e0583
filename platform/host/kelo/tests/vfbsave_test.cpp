// The renderer's frame buffer window as a user meets it in the host: the demo scene rendered
// with the window on, its image saved through the window's save button into the file the user
// picks and copied into the host's own frame buffer window; and the window's history settings
// read from the file that the previous session wrote.
#include "host/bitmap.h"
#include "host/coreinterface.h"
#include "host/functionpublishing.h"
#include "host/hostapp.h"
#include "host/hosthooks.h"
#include "host/kelo/imageoutput.h"
#include "host/kelo/loadedscene.h"
#include "host/kelo/renderjob.h"
#include "host/kelo/scenereader.h"
#include "host/kelo/terminalprogress.h"
#include "host/renderer.h"
#include "renderer/tests/kelointerfaceview.h"
#include "sobrane/defaultkelovfb.h"
#include "testing/tempfolder.h"

#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfFrameBuffer.h>
#include <Imath/ImathBox.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

const Interface_ID keloId(0x08C17F84, 0x1747358C);

// A host session with the plug-ins loaded from their folder, as the kelo program runs it; its
// drive and settings folders lie in a scratch folder.
class HostWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    scratch = new TempFolder("vfbsave");
    driveRoot = new ScopedDriveRoot(scratch->path());
    setenv("KELO_HOST_DIR", scratch->path().c_str(), 1);
    GetCOREInterface()->setDir(APP_PLUGCFG_DIR, scratch->path().c_str());
    GetCOREInterface()->SetQuietMode(TRUE);
    hostStarted = startHost(KELO_TEST_PLUGIN_FOLDER) >= 1;
  }
  static void TearDownTestSuite() {
    shutDownHost();
    unsetenv("KELO_HOST_DIR");
    delete driveRoot;
    delete scratch;
  }
  void SetUp() override { ASSERT_TRUE(hostStarted); }
  void TearDown() override {
    hosthooks::closeFrameBufferWindows();
    hosthooks::setFileOutputAnswer(nullptr);
    unsetenv("KELO_VFB_HISTORY");
  }
  // The demo scene at a small size with the frame buffer window on, rendered as the program does.
  std::unique_ptr<LoadedScene> renderDemo() {
    std::unique_ptr<LoadedScene> scene = readSceneFile(KELO_SCENES_DIR "/demo.json");
    GetCOREInterface()->setCurFilePath(KELO_SCENES_DIR "/demo.json");
    scene->width = 48;
    scene->height = 36;
    setSettingFromText(*scene, "output_on", "1", "test");
    std::ostringstream out, err;
    TerminalProgress progress(err, false);
    ImageOutput output(folder / "demo.png", 0, "", 0, 0);
    RenderJob(*scene, output, progress, out, err).run(0, 0);
    return scene;
  }
  KUtils::DefaultKeloVFB* windowOf(LoadedScene& scene) {
    auto* view = static_cast<KeloInterfaceView*>(scene.renderer->GetInterface(keloId));
    return view ? static_cast<KUtils::DefaultKeloVFB*>(view->getVFB()) : nullptr;
  }

  static inline TempFolder* scratch = nullptr;
  static inline ScopedDriveRoot* driveRoot = nullptr;
  static inline bool hostStarted = false;
  TempFolder& folder = *scratch;
};

// The RGBA floats of an EXR file, row by row from the top.
std::vector<float> readExr(const std::string& path, int& width, int& height) {
  Imf::InputFile file(path.c_str());
  Imath::Box2i window = file.header().dataWindow();
  width = window.max.x - window.min.x + 1;
  height = window.max.y - window.min.y + 1;
  std::vector<float> pixels(static_cast<size_t>(width) * height * 4);
  Imf::FrameBuffer buffer;
  const char* names[4] = {"R", "G", "B", "A"};
  for (int c = 0; c < 4; c++)
    buffer.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(pixels.data() + c), 4 * sizeof(float),
                                       4 * sizeof(float) * width));
  file.setFrameBuffer(buffer);
  file.readPixels(window.min.y, window.max.y);
  return pixels;
}

TEST_F(HostWindow, SaveButtonWritesTheWindowsFloatPixelsAndCopyShowsThem) {
  std::unique_ptr<LoadedScene> scene = renderDemo();
  KUtils::DefaultKeloVFB* window = windowOf(*scene);
  ASSERT_NE(window, nullptr);
  ASSERT_GE(window->getCurrentImage(), 0);

  const std::string file = folder / "demo.exr";
  std::string proposed;
  hosthooks::setFileOutputAnswer([&](const std::string& name) -> std::optional<std::string> {
    proposed = name;
    return file;
  });
  window->pressSave();
  // The scene file's last four characters go: "demo.json" proposes "demo.".
  EXPECT_EQ(proposed, "demo.");
  int width = 0, height = 0;
  std::vector<float> pixels = readExr(file, width, height);
  ASSERT_EQ(width, 48);
  ASSERT_EQ(height, 36);
  int lit = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const KUtils::AColor& expected = window->getPixel(x, y);
      const float* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      ASSERT_EQ(p[0], expected.r) << x << "," << y;
      ASSERT_EQ(p[1], expected.g) << x << "," << y;
      ASSERT_EQ(p[2], expected.b) << x << "," << y;
      ASSERT_EQ(p[3], expected.a) << x << "," << y;
      if (p[0] > 0.1f) lit++;
    }
  EXPECT_GT(lit, 0);

  window->pressCopyToHost();
  auto windows = hosthooks::frameBufferWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].title, "Kelo frame buffer copy");
  Bitmap* copy = windows[0].bitmap;
  ASSERT_EQ(copy->Width(), 48);
  ASSERT_EQ(copy->Height(), 36);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      BMM_Color_fl p;
      copy->GetPixels(x, y, 1, &p);
      const KUtils::AColor& expected = window->getPixel(x, y);
      ASSERT_EQ(p.r, expected.r) << x << "," << y;
      ASSERT_EQ(p.b, expected.b) << x << "," << y;
      ASSERT_EQ(p.a, expected.a) << x << "," << y;
    }
}

TEST_F(HostWindow, WindowReadsTheHistoryThatWasWritten) {
  setenv("KELO_VFB_HISTORY", "1", 1);
  std::unique_ptr<LoadedScene> first = readSceneFile(KELO_SCENES_DIR "/demo.json");
  KUtils::DefaultKeloVFB* window = windowOf(*first);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->getFeatures() & 0x0f, 0x0f);
  KUtils::KeloVFBHistorySettings settings;
  settings.enabled = 1;
  std::snprintf(settings.path, sizeof settings.path, "%s", "c:\\kelo\\history");
  settings.maxDiskSize = 250;
  settings.maxImages = 12;
  ASSERT_NE(window->changeHistory(settings), 0);
  first.reset();

  std::unique_ptr<LoadedScene> second = readSceneFile(KELO_SCENES_DIR "/demo.json");
  window = windowOf(*second);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->getHistory().enabled, 1);
  EXPECT_STREQ(window->getHistory().path, "c:\\kelo\\history");
  EXPECT_EQ(window->getHistory().maxDiskSize, 250u);
  EXPECT_EQ(window->getHistory().maxImages, 12u);
}

}  // namespace
