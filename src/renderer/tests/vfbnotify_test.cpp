// What the frame buffer windows ask of the renderer: saving and copying the image, the stamp and
// the history; the override-material button's drag-and-drop manager; the renderer's look-ups.
#include "host/hosthooks.h"
#include "host/mtl.h"
#include "host/nodebakeproperties.h"
#include "sobrane/defaultkelovfb.h"
#include "renderer/bakebitmapholder.h"
#include "renderer/gbufferchannel.h"
#include "renderer/renderstamp.h"
#include "rendererfixture.h"
#include "testing/tempfolder.h"
#include "winhooks.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using namespace settings;
using KUtils::KeloVFBHistorySettings;

// A window image of 3 x 2 pixels: "RGB color" and "Alpha" channels of float triples.
class TestImage : public KUtils::KeloVFBImage {
public:
  explicit TestImage(InterfaceHolder* owner) : owner(owner) {}
  uint64_t getID() override { return imageInterfaceId; }
  InterfaceHolder* getOwner() override { return owner; }
  int getWidth() override { return width; }
  int getHeight() override { return height; }
  // Index 0 is the colour and 1 the alpha, the same numbers getChannelType and getRow take; -1
  // means there is no such channel.
  int findChannel(int channelId) override {
    return channelId == rgbColorChannelId ? 0 : channelId == alphaChannelId ? 1 : -1;
  }
  int getChannelType(int index) override { return index == 0 || index == 1 ? KUtils::channelTypeColor : 0; }
  // Returns 0 when the row is written and 1 when the request is refused. The caller's buffer needs
  // room for three colours; alpha is repeated in all three components.
  int getRow(int index, int y, int format, void* out) override {
    if (index < 0 || index > 1 || y < 0 || y >= height || format != rowFormatFloatRGB) return 1;
    auto* rgb = static_cast<KUtils::Color*>(out);
    for (int x = 0; x < width; x++) rgb[x] = index == 0 ? colour(x, y) : KUtils::Color(alpha(x, y), alpha(x, y), alpha(x, y));
    return 0;
  }
  // All values are exact binary fractions, so the tests can compare floats with EXPECT_EQ. Several
  // lie above 1, such as green 2.5 in row 1, which shows whether a format clamps. Pixel (2, 1) is
  // (0.5, 2.5, 1).
  static KUtils::Color colour(int x, int y) { return KUtils::Color(0.25f * x, 1.5f + y, 3.0f - x * y); }
  // Differs for each of the six pixels, from 0 to 0.625, so swapped rows or columns are noticed.
  static float alpha(int x, int y) { return 0.125f * (x + 3 * y); }

  static constexpr int width = 3, height = 2;
  InterfaceHolder* owner;
};

// A window that holds TestImage unless empty.
class TestWindow : public KUtils::KeloVFB {
public:
  // The two flags make different kinds of missing image: without withImage the window reports no
  // current image, and without answersImage it leaves the request for the image interface to the
  // base class.
  explicit TestWindow(bool withImage, bool answersImage = true) : withImage(withImage), answersImage(answersImage) {}
  OwnedInterface* findInterface(uint64_t id) override {
    return id == KUtils::KeloVFBImage::imageInterfaceId && answersImage ? &image : KeloVFB::findInterface(id);
  }
  void clear() override {}
  void show(int) override {}
  int saveState(Stream*) override { return 0; }
  int loadState(Stream*) override { return 0; }
  // Here 0 stands for a current image and -1 for none; the image object itself exists either way.
  int getCurrentImage() override { return withImage ? 0 : -1; }
  KUtils::RenderCallback* createRenderCallback(int) override { return nullptr; }
  void releaseRenderCallback(KUtils::RenderCallback*) override {}

  bool withImage, answersImage;
  TestImage image{this};
};

class VFBNotify : public rendertest::RendererFixture {
protected:
  // The base class comes first, since the lines after it use host. What TearDown cannot work out
  // by itself, the host version, is saved here.
  void SetUp() override {
    RendererFixture::SetUp();
    host->setDir(APP_PLUGCFG_DIR, folder.path().c_str());
    host->setCurFilePath("/scenes/shot.max");
    savedVersion = host->getHostVersion();
    unsetenv("KELO_VFB_HISTORY");
    hosthooks::clearFileOutputRequests();
    // The answer reads chosen when the file is asked for, so a test may set it at any time before
    // saving. Left empty, it acts as the user cancelling.
    hosthooks::setFileOutputAnswer([this](const std::string&) -> std::optional<std::string> { return chosen; });
    kwin32::hooks::clearMessageBoxes();
  }
  // The hooks, the host's settings and the environment variable are not members of this fixture,
  // so they are put back here, even after an ASSERT has left a test halfway through.
  void TearDown() override {
    for (auto call : {hosthooks::BitmapCall::create, hosthooks::BitmapCall::openOutput, hosthooks::BitmapCall::write,
                      hosthooks::BitmapCall::close})
      hosthooks::setBitmapCallFails(call, false);
    // The installed answer captures this fixture, so it must be removed before the fixture is
    // destroyed.
    hosthooks::setFileOutputAnswer(nullptr);
    hosthooks::closeFrameBufferWindows();
    host->setNetServer(FALSE);
    host->setHostVersion(savedVersion);
    host->setCurFilePath("");
    unsetenv("KELO_VFB_HISTORY");
    RendererFixture::TearDown();
  }
  KRenderVFBNotify& notify() { return renderer->getVFBNotify(); }
  std::string iniFile() const { return folder.path() + "/kelovfb.ini"; }
  std::string iniText() const {
    // Binary mode keeps the carriage returns, which the round-trip test compares.
    std::ifstream in(iniFile(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The saved file's pixels against the image's; float files keep them exactly.
  void expectImageIn(Bitmap* bitmap) {
    // An ASSERT leaves only this helper, not the test that called it, so callers still have to
    // handle a null bitmap themselves.
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->Width(), TestImage::width);
    ASSERT_EQ(bitmap->Height(), TestImage::height);
    for (int y = 0; y < TestImage::height; y++)
      for (int x = 0; x < TestImage::width; x++) {
        BMM_Color_fl p;
        bitmap->GetPixels(x, y, 1, &p);
        EXPECT_EQ(p.r, TestImage::colour(x, y).r);
        EXPECT_EQ(p.g, TestImage::colour(x, y).g);
        EXPECT_EQ(p.b, TestImage::colour(x, y).b);
        EXPECT_EQ(p.a, TestImage::alpha(x, y));
      }
  }

  TempFolder folder{"vfbnotify"};
  std::optional<std::string> chosen;
  DWORD savedVersion = 0;
};

TEST_F(VFBNotify, SaveWritesTheImageToTheChosenFileAsFloats) {
  TestWindow window(true);
  chosen = folder / "out.exr";
  notify().save(&window);
  ASSERT_EQ(hosthooks::fileOutputRequests().size(), 1u);
  EXPECT_EQ(hosthooks::fileOutputRequests()[0].parent, host->GetMainHWnd());
  // The current file is /scenes/shot.max; its name without folder and extension is proposed.
  EXPECT_EQ(hosthooks::fileOutputRequests()[0].proposed, "shot");
  EXPECT_TRUE(kwin32::hooks::messageBoxes().empty());
  BitmapInfo info(chosen->c_str());
  BMMRES status;
  Bitmap* saved = TheManager->Load(&info, &status);
  EXPECT_EQ(info.Type(), BMM_FLOAT_RGBA_32);
  expectImageIn(saved);
  // The test goes on after a failed load, hence the check; a loaded bitmap belongs to the test.
  if (saved) saved->DeleteThis();
  EXPECT_TRUE(hosthooks::frameBufferWindows().empty());
}

TEST_F(VFBNotify, SaveDoesNothingWithoutAnImageOrWhenCancelled) {
  // These cover a window without a current image, one that does not answer with an image, and one
  // that has everything. Together with the null window, the first two must give up before any file
  // is asked for.
  TestWindow empty(false), silent(true, false), full(true);
  notify().save(nullptr);
  notify().save(&empty);
  notify().save(&silent);
  EXPECT_TRUE(hosthooks::fileOutputRequests().empty());
  notify().save(&full);  // the user cancels
  EXPECT_EQ(hosthooks::fileOutputRequests().size(), 1u);
  EXPECT_TRUE(kwin32::hooks::messageBoxes().empty());
}

// The rule counts characters and does not look for a dot: a name of more than four loses its last
// four. So a.max gives a, and abcde also gives a, while .max has exactly four and stays whole.
// Both kinds of slash end the folder part.
TEST_F(VFBNotify, TheProposalDropsTheExtensionOfNamesLongerThanFour) {
  const struct {
    const char* path;
    const char* proposed;
  } cases[] = {{"c:\\s\\a.max", "a"}, {"/s/.max", ".max"}, {"/s/ab", "ab"}, {"", ""}, {"/s/abcde", "a"}};
  TestWindow window(true);
  for (const auto& c : cases) {
    // The requests are cleared for each path so that element 0 belongs to this save. chosen stays
    // empty, so every save ends as cancelled after the proposal is recorded.
    hosthooks::clearFileOutputRequests();
    host->setCurFilePath(c.path);
    notify().save(&window);
    ASSERT_EQ(hosthooks::fileOutputRequests().size(), 1u) << c.path;
    EXPECT_EQ(hosthooks::fileOutputRequests()[0].proposed, c.proposed) << c.path;
  }
}

TEST_F(VFBNotify, EachFailureIsToldOverTheMainWindowButNotOnARenderServer) {
  using hosthooks::BitmapCall;
  // One step fails at a time, so each message can be tied to its step. The captions differ in the
  // case of their second word and are compared exactly.
  const struct {
    BitmapCall call;
    const char* text;
    const char* caption;
  } cases[] = {
      {BitmapCall::create, "Cannot create bitmap.", "Kelo error"},
      {BitmapCall::openOutput, "Sorry, can't open output", "Kelo Error"},
      {BitmapCall::write, "Sorry, can't write to output", "Kelo Error"},
  };
  TestWindow window(true);
  chosen = folder / "out.exr";
  for (const auto& c : cases) {
    hosthooks::setBitmapCallFails(c.call, true);
    // The same failure runs first with a user present, where one box is due, and then as a render
    // server, where none may appear.
    for (BOOL server : {FALSE, TRUE}) {
      host->setNetServer(server);
      // Cleared before each save, so the count below covers that save alone.
      kwin32::hooks::clearMessageBoxes();
      notify().save(&window);
      auto boxes = kwin32::hooks::messageBoxes();
      if (server) {
        EXPECT_TRUE(boxes.empty()) << c.text;
        continue;
      }
      ASSERT_EQ(boxes.size(), 1u) << c.text;
      EXPECT_EQ(boxes[0].owner, host->GetMainHWnd());
      EXPECT_EQ(boxes[0].text, c.text);
      EXPECT_EQ(boxes[0].caption, c.caption);
      EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    }
    // Without this the step would still fail in the next round and could hide the one under test.
    hosthooks::setBitmapCallFails(c.call, false);
  }
  // None of the failed saves may leave a file behind, not even the one that fails while writing.
  EXPECT_FALSE(std::filesystem::exists(*chosen));

  // An image without its colour channel cannot be copied.
  class NoColour : public TestImage {
  public:
    using TestImage::TestImage;
    // The window still reports a current image, so the copy gets past that check and fails only
    // when it looks for the colour.
    int findChannel(int) override { return -1; }
  };
  struct ColourlessWindow : TestWindow {
    ColourlessWindow() : TestWindow(true) {}
    NoColour bare{this};
    // Answers every id with the image that has no channels, hiding the complete one inherited from
    // TestWindow.
    OwnedInterface* findInterface(uint64_t) override { return &bare; }
  } colourless;
  host->setNetServer(FALSE);
  kwin32::hooks::clearMessageBoxes();
  notify().copyToHostFrameBuffer(&colourless);
  ASSERT_EQ(kwin32::hooks::messageBoxes().size(), 1u);
  EXPECT_EQ(kwin32::hooks::messageBoxes()[0].text, "Cannot write to bitmap.");
  EXPECT_EQ(kwin32::hooks::messageBoxes()[0].caption, "Kelo error");
  // A copy that fails must not leave a host window open.
  EXPECT_TRUE(hosthooks::frameBufferWindows().empty());
}

TEST_F(VFBNotify, OlderHostsGetSixteenBitFiles) {
  // The version holds 7000 in its upper 16 bits and 21 in the byte below. TearDown puts the saved
  // one back.
  host->setHostVersion((7000u << 16) | (21u << 8));
  TestWindow window(true);
  chosen = folder / "old.exr";
  notify().save(&window);
  BitmapInfo info(chosen->c_str());
  BMMRES status;
  Bitmap* saved = TheManager->Load(&info, &status);
  ASSERT_NE(saved, nullptr);
  BMM_Color_fl p;
  saved->GetPixels(1, 1, 1, &p);
  // The 16-bit bitmap holds at most 1 where a float one keeps 2.5.
  EXPECT_EQ(p.g, 1.0f);
  saved->DeleteThis();
}

TEST_F(VFBNotify, CopyShowsTheImageInAHostWindowThatOwnsIt) {
  TestWindow window(true), empty(false);
  // Without an image the copy ends before a window is made.
  notify().copyToHostFrameBuffer(&empty);
  EXPECT_TRUE(hosthooks::frameBufferWindows().empty());
  notify().copyToHostFrameBuffer(&window);
  auto windows = hosthooks::frameBufferWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].title, "Kelo frame buffer copy");
  EXPECT_EQ(windows[0].position, 5);
  EXPECT_FALSE(windows[0].autonomous);
  EXPECT_TRUE(windows[0].crop);
  EXPECT_FALSE(windows[0].hasCropCallback);
  // The window owns this bitmap, so the test does not delete it; TearDown closes the window.
  expectImageIn(windows[0].bitmap);
  EXPECT_TRUE(hosthooks::fileOutputRequests().empty());
}

TEST_F(VFBNotify, StampSettingsComeFromAndGoToTheSystemBlock) {
  IParamBlock2* system = block(systemBlockId);
  system->SetValue(system_frameStamp_on, 0, 1);
  system->SetValue(system_frameStamp_justify, 0, 2);
  system->SetValue(system_frameStamp_string, 0, "frame %frame");
  KUtils::KeloVFBStampInfo info;
  // A value other than 0 beforehand shows that getStamp writes this field too.
  info.reserved = 9;
  notify().getStamp(&info);
  EXPECT_EQ(info.on, 1);
  EXPECT_STREQ(info.text, "frame %frame");
  EXPECT_EQ(info.justify, 2);
  EXPECT_EQ(info.reserved, 0);

  KUtils::KeloVFBStampInfo changed;
  changed.on = 0;
  changed.justify = 1;
  // A null text means the stored string stays, while the other two fields are still written; the
  // expectations below check both.
  changed.text = nullptr;
  notify().setStamp(&changed);
  EXPECT_EQ(system->GetInt(system_frameStamp_on), 0);
  EXPECT_EQ(system->GetInt(system_frameStamp_justify), 1);
  EXPECT_STREQ(system->GetStr(system_frameStamp_string), "frame %frame");
  changed.text = "%camera";
  notify().setStamp(&changed);
  EXPECT_STREQ(system->GetStr(system_frameStamp_string), "%camera");
}

TEST_F(VFBNotify, KeywordsComeFromTheStamp) {
  EXPECT_EQ(notify().getStampKeywordCount(), 16);
  // Both buffers start as zeros, so comparing all 160 bytes also covers what lies after the
  // terminator.
  char fromNotify[160] = {}, fromStamp[160] = {};
  // The first and last of the 16 keywords.
  for (int index : {0, 15}) {
    notify().getStampKeyword(index, fromNotify);
    getStampKeyword(index, fromStamp);
    EXPECT_EQ(std::memcmp(fromNotify, fromStamp, sizeof fromStamp), 0) << index;
  }
  char value[128], expected[128];
  notify().expandStamp(8, value);
  expandStamp(*renderer, 8, expected);
  EXPECT_STREQ(value, expected);
  std::strcpy(value, "kept");
  // Index 16 is one past the last keyword, and the caller's buffer must then keep what it held.
  notify().expandStamp(16, value);
  EXPECT_STREQ(value, "kept");
}

// The upper four bits come from the argument and the lower four from the renderer, so 0xaf and
// 0xa0 give the same answer. The history is bit 0x08: 0xa7 without it, 0xaf with it. Only the
// exact text 1 turns it on; "1 ", "true" and an empty value do not.
TEST_F(VFBNotify, FeaturesKeepTheUpperBitsAndShowTheHistory) {
  const struct {
    const char* variable;
    unsigned char features;
  } cases[] = {{nullptr, 0xa7}, {"1 ", 0xa7}, {"true", 0xa7}, {"", 0xa7}, {"1", 0xaf}};
  for (const auto& c : cases) {
    if (c.variable) setenv("KELO_VFB_HISTORY", c.variable, 1);
    else unsetenv("KELO_VFB_HISTORY");
    EXPECT_EQ(notify().getFeatures(0xaf), c.features) << (c.variable ? c.variable : "unset");
    EXPECT_EQ(notify().getFeatures(0xa0), c.features) << (c.variable ? c.variable : "unset");
  }
  // The interface's own answer.
  EXPECT_EQ(notify().KUtils::KeloVFBNotifyCallback::getFeatures(0xaf), 0xa6);
}

TEST_F(VFBNotify, HistoryIsNotTouchedWhileOff) {
  // The variable is set, but not to 1, so the history counts as off.
  setenv("KELO_VFB_HISTORY", "true", 1);
  KeloVFBHistorySettings settings;
  settings.enabled = 3;
  std::strcpy(settings.path, "x");
  EXPECT_EQ(notify().writeHistory(&settings), 0);
  EXPECT_FALSE(std::filesystem::exists(iniFile()));
  // The file is made by hand with another value for Enabled, so a read that went ahead would
  // change the 3 in the settings.
  std::ofstream(iniFile()) << "[History]\nEnabled=1\n";
  EXPECT_EQ(notify().readHistory(&settings), 0);
  EXPECT_EQ(settings.enabled, 3);
  EXPECT_STREQ(settings.path, "x");
}

TEST_F(VFBNotify, HistoryRoundTripsThroughTheIniFile) {
  setenv("KELO_VFB_HISTORY", "1", 1);
  KeloVFBHistorySettings settings;
  settings.enabled = 1;
  // The longest path the field can hold: 511 characters and the terminator.
  std::memset(settings.path, 'p', sizeof settings.path - 1);
  settings.path[sizeof settings.path - 1] = '\0';
  // Above 2147483647, so it survives only if it is written and read back as unsigned.
  settings.maxDiskSize = 4000000000u;
  settings.maxImages = 7;
  EXPECT_NE(notify().writeHistory(&settings), 0);
  // Fixes the order of the keys, the line ends and the unsigned number as they stand in the file.
  EXPECT_EQ(iniText(), "[History]\r\nEnabled=1\r\nPath=" + std::string(511, 'p') +
                           "\r\nMaxDiskSize=4000000000\r\nMaxImages=7\r\n");
  KeloVFBHistorySettings read;
  // Set to something other than the 7 in the file, so the check below proves that it was read.
  read.maxImages = 1;
  EXPECT_EQ(notify().readHistory(&read), 1);
  EXPECT_EQ(read.enabled, 1);
  EXPECT_EQ(std::string(read.path), std::string(511, 'p'));
  EXPECT_EQ(read.maxDiskSize, 4000000000u);
  EXPECT_EQ(read.maxImages, 7u);

  // A file without the section reads as the defaults, whatever the settings held.
  std::ofstream(iniFile(), std::ios::trunc) << "[Other]\nEnabled=1\n";
  EXPECT_EQ(notify().readHistory(&read), 1);
  EXPECT_EQ(read.enabled, 0);
  EXPECT_STREQ(read.path, "");
  EXPECT_EQ(read.maxDiskSize, 100u);
  EXPECT_EQ(read.maxImages, 50u);
}

TEST_F(VFBNotify, AHistoryThatCannotBeWrittenIsAFailure) {
  setenv("KELO_VFB_HISTORY", "1", 1);
  // This folder is never created, so the file cannot be made. The history is on, which means the 0
  // below comes from the failed write.
  host->setDir(APP_PLUGCFG_DIR, (folder / "missing").c_str());
  KeloVFBHistorySettings settings;
  EXPECT_EQ(notify().writeHistory(&settings), 0);
}

TEST_F(VFBNotify, TheWindowsAskForFeaturesAndHistoryWhenMade) {
  // The variable and the file must be in place before Create, because the window asks for both
  // while it is being made. The fixture's own renderer already exists, hence a second one.
  setenv("KELO_VFB_HISTORY", "1", 1);
  std::ofstream(iniFile()) << "[History]\nEnabled=1\nPath=c:\\history\nMaxImages=9\n";
  KRender* second = static_cast<KRender*>(GetKRenderDesc()->Create(FALSE));
  auto* window = static_cast<KUtils::DefaultKeloVFB*>(second->getVFB());
  // The lower four bits with the history's 0x08 among them, and no upper bits.
  EXPECT_EQ(window->getFeatures(), 0x0f);
  EXPECT_EQ(window->getHistory().enabled, 1);
  EXPECT_STREQ(window->getHistory().path, "c:\\history");
  // The file has no MaxDiskSize, so this one falls back to its default while the other keys are
  // taken from the file.
  EXPECT_EQ(window->getHistory().maxDiskSize, 100u);
  EXPECT_EQ(window->getHistory().maxImages, 9u);
  EXPECT_EQ(second->getVFBNotify().getParentWindow(), host->GetMainHWnd());
  second->DeleteThis();
}

// Only the class and its identity matter to the drop tests, so Shade does nothing.
class TestMaterial : public Mtl {
public:
  Class_ID ClassID() override { return Class_ID(0x7e57, 0x3a7); }
  void Shade(ShadeContext&) override {}
};

class TestMap : public Texmap {
public:
  Class_ID ClassID() override { return Class_ID(0x7e57, 0x3a8); }
  AColor EvalColor(ShadeContext&) override { return AColor(); }
};

TEST_F(VFBNotify, OverrideMaterialButtonTakesDroppedMaterialsOnly) {
  DADMgr& drop = renderer->getOverrideMtlDrop();
  POINT point{1, 1};
  EXPECT_EQ(drop.GetDragType(nullptr, point), MATERIAL_CLASS_ID);
  EXPECT_FALSE(drop.IsNew(nullptr, point, MATERIAL_CLASS_ID));
  EXPECT_EQ(drop.DropCursor(nullptr, nullptr, nullptr, point, MATERIAL_CLASS_ID), nullptr);
  EXPECT_EQ(drop.SlotOwner(), 3);
  // The slot is still empty; the same call returns the material once one has been dropped.
  EXPECT_EQ(drop.GetInstance(nullptr, point, MATERIAL_CLASS_ID), nullptr);
  EXPECT_EQ(drop.GetInterface(keloInterfaceId), renderer->GetInterface(keloInterfaceId));

  auto* map = new TestMap;
  auto* material = new TestMaterial;
  EXPECT_FALSE(drop.OkToDrop(map, nullptr, nullptr, point, TEXMAP_CLASS_ID));
  EXPECT_FALSE(drop.OkToDrop(nullptr, nullptr, nullptr, point, MATERIAL_CLASS_ID));
  EXPECT_TRUE(drop.OkToDrop(material, nullptr, nullptr, point, MATERIAL_CLASS_ID));
  // Drop makes its own check and does not rely on OkToDrop. The second call passes a map under the
  // material's class id, so what counts is the object and not only the id that comes with it.
  drop.Drop(map, nullptr, point, TEXMAP_CLASS_ID);
  drop.Drop(map, nullptr, point, MATERIAL_CLASS_ID);
  EXPECT_EQ(block(globalSwitchesBlockId)->GetReferenceTarget(options_overrideMtl_mtl), nullptr);
  drop.Drop(material, nullptr, point, MATERIAL_CLASS_ID);
  EXPECT_EQ(block(globalSwitchesBlockId)->GetReferenceTarget(options_overrideMtl_mtl), material);
  EXPECT_EQ(drop.GetInstance(nullptr, point, MATERIAL_CLASS_ID), material);
  // Clearing the slot frees the material, whose last dependent it was.
  block(globalSwitchesBlockId)->SetValue(options_overrideMtl_mtl, 0, static_cast<ReferenceTarget*>(nullptr));
  // The map was never taken into the slot, so no reference owns it and the test deletes it. The
  // material must not be deleted here, as it went with the cleared slot.
  map->DeleteThis();
}

TEST_F(VFBNotify, LookUpsAnswerFromEveryPart) {
  EXPECT_EQ(renderer->ClassID(), Class_ID(0x73bab286, 0x77f8fd0c));
  BaseInterface* scripting = renderer->GetInterface(Interface_ID(0x8c17f84, 0x1747358c));
  BaseInterface* requirements = renderer->GetInterface(Interface_ID(0x27c85c29, 0x0fab6ee0));
  ASSERT_NE(scripting, nullptr);
  ASSERT_NE(requirements, nullptr);
  EXPECT_EQ(renderer->GetInterface(Interface_ID(1, 2)), nullptr);
  EXPECT_EQ(static_cast<FPInterface*>(scripting)->GetDesc(), findPublishedInterface("Kelo"));

  NodeBakeProperties properties;
  BakeBitmapHolder holder(properties, 4, 4);
  // Two base pointers to one object. A look-up through either must give the same BaseInterface
  // pointer.
  BaseInterface* own = &holder;
  IRenderElementMgr* main = &holder;
  EXPECT_EQ(main->GetInterface(bakeBitmapHolderId), own);
  EXPECT_EQ(own->GetInterface(bakeBitmapHolderId), own);
  EXPECT_EQ(own->GetID(), Interface_ID(0x4c483d57, 0x71966442));
  EXPECT_EQ(main->GetInterface(keloInterfaceId), nullptr);
  // The first half of the id matches and the second does not, so both halves have to be compared.
  EXPECT_EQ(own->GetInterface(Interface_ID(0x4c483d57, 0)), nullptr);
}

}  // namespace
