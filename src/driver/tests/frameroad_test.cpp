// The frame road driven as the renderer drives it: sequence begin, then per frame beginFrame, the
// core's renderImage (which calls prepareFrame, the render-element calls, the per-ray callbacks
// and finishFrame) and endFrame, then sequence end.
#include "driver/kelo.h"

#include "drivertestdoubles.h"
#include "foundation/winthreadmanager.h"
#include "geometry/staticmeshinfo.h"
#include "geometry/statictransformedmesh.h"
#include "host/atmospheric.h"
#include "host/bitmap.h"
#include "host/effect.h"
#include "host/hosthooks.h"
#include "host/mesh.h"
#include "host/notify.h"
#include "host/rendermapscontext.h"
#include "host/scene.h"
#include "host/toneop.h"
#include "raycast/bakesdtree.h"
#include "scenetestdoubles.h"
#include "sobrane/keloframedata.h"
#include "sobrane/regionsequence.h"
#include "sobrane/rendercallback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace drivertest {
namespace {

// The whole image as one region.
class WholeImage : public KUtils::RegionSequence {
public:
  int init(int x0, int y0, int width, int height, int, int, int) override {
    // The third and fourth values are exclusive ends: a 4 x 3 image at (0, 0) gives 0, 0, 4, 3 and
    // then the size 4, 3. The loops in ImageCapture rely on this when they stop before x1 and y1.
    region = {x0, y0, x0 + width, y0 + height, width, height, 0, 0};
    return 0;
  }
  int freeRegions() override { return 0; }
  int getCurrent() override { return 0; }
  int getName(char*, int) override { return 0; }
  int build() override { return 0; }
  int reset(int) override {
    region.taken = 0;
    return 0;
  }
  KUtils::SequenceRegion* nextNearest(int* index) override { return next(0, index); }
  // Hands the region out once per reset: the first call marks it taken and answers index 0, later
  // calls answer null and index -1. nextNearest goes through the same flag, so a region taken by
  // one is gone for the other.
  KUtils::SequenceRegion* next(int, int* index) override {
    *index = region.taken ? -1 : 0;
    if (region.taken) return nullptr;
    region.taken = 1;
    return &region;
  }
  KUtils::SequenceRegion* findKey(int, int* index, int) override {
    *index = -1;
    return nullptr;
  }
  KUtils::SequenceRegion* getRegion(int index) override { return index == 0 ? &region : nullptr; }
  int getId() override { return 0; }

private:
  KUtils::SequenceRegion region{};
};

// Keeps the pixels of the finished regions.
class ImageCapture : public KUtils::RenderCallback {
public:
  std::vector<KUtils::AColor> pixels;

  KUtils::RenderCallback* init(KUtils::KeloRenderer*) override { return this; }
  void done(int) override {}
  void start(int) override {}
  void notify(int) override {}
  // Starting afresh here limits the pixels to the latest image, so a second frame of a sequence
  // again ends with 12 entries and not 24.
  void beginImage(KUtils::KeloImageData*) override { pixels.clear(); }
  void endImage(int) override {}
  KUtils::RegionSink* newRegionSink(int) override { return nullptr; }
  void deleteRegionSink(KUtils::RegionSink*) override {}
  void regionUpdated(KUtils::RegionImage*, int) override {}
  void regionDone(KUtils::RegionImage* region, int) override {
    // Colours are stored row by row without coordinates. They are in image order only because
    // WholeImage delivers a single region: entry 5 of a 4 wide image is x = 1, y = 1.
    for (int y = region->y0; y < region->y1; y++)
      for (int x = region->x0; x < region->x1; x++) pixels.push_back(region->getColor(x, y));
  }
  void fillRect(const KUtils::Color&, const KUtils::Color&, int, int, int, int) override {}
  void refreshRect(int, int, int, int) override {}
  void markRegion(const KUtils::SequenceRegion&, const char*) override {}
  int query(int) override { return 0; }
  int queryValue(int) override { return 0; }
};

// Runs a test's own code in the middle of beginFrame, at a point before the core's frame is begun.
// Tests use it to raise the abort flag or to throw there.
class ScriptedToneOperator : public ToneOperator {
public:
  std::function<void()> onUpdate;
  int updates = 0;
  void Update(TimeValue, Interval&) override {
    updates++;
    if (onUpdate) onUpdate();
  }
};

// Fog of a fixed colour and transparency; records what it was asked.
class TestFog : public Atmospheric {
public:
  Color colour{0.0f, 0.0f, 0.0f};
  Color transparency{1.0f, 1.0f, 1.0f};
  int shades = 0;
  // Starts as neither TRUE nor FALSE, so a test can tell a recorded answer from no call at all.
  BOOL lastIsBackground = -1;
  void Shade(ShadeContext&, const Point3&, const Point3&, Color& c, Color& t, BOOL isBG) override {
    shades++;
    lastIsBackground = isBG;
    c = colour;
    t = transparency;
  }
};

// Keeps the time of each Apply, so one comparison of the vector checks both how often the effect
// ran and for which frame.
class TestEffect : public Effect {
public:
  std::vector<TimeValue> applied;
  void Apply(TimeValue t, Bitmap*, RenderGlobalContext*, CheckAbortCallback*) override { applied.push_back(t); }
};

// The notification codes of the road, in the order broadcast.
std::vector<int> roadNotifications() {
  std::vector<int> codes;
  for (const hosthooks::Broadcast& broadcast : hosthooks::broadcasts()) codes.push_back(broadcast.code);
  return codes;
}

// Wires its own members into the sequence data by address, so a test only changes what it is about
// and then calls beginSequence. One thread and one fixed subdivision give exactly one camera ray
// per pixel, 12 for the 4 x 3 image, which makes ray and pixel counts comparable.
class FrameRoadTest : public ::testing::Test {
protected:
  void SetUp() override {
    clearCalls();
    hosthooks::clearBroadcasts();
    data.progress = &progress;
    data.threadManager = &pool;
    data.regionSequence = &order;
    data.regionDoneCallback = &capture;
    data.numThreads = 1;
    data.params.fixedRate_subdivs = 1;
    data.params.system_region_x = data.params.system_region_y = 64;
    data.params.options_transpMaxLevels = 4;
    data.sceneRoot = scene.GetRootNode();
    frame.imageWidth = 4;
    frame.imageHeight = 3;
    frame.time = 160.0;
    frame.background = KUtils::Color(0.25f, 0.5f, 0.75f);
  }
  void TearDown() override {
    // Ends a sequence the test left open while the log, the pool and the scene it points to still
    // exist. Tests that hand the sequence a local scene end it themselves, because their locals
    // are gone before this runs.
    if (driver.getSequence()) driver.endSequence();
  }

  // One frame through the core, as the renderer renders it; the answer of beginFrame.
  int renderFrame() {
    // The answer does not hold back the two calls after it. Tests in which beginFrame is to answer
    // 0 or throw therefore call it directly.
    int begun = driver.beginFrame(frame);
    KUtils::KeloImageData image;
    driver.renderImage(image);
    driver.endFrame();
    return begun;
  }
  // The cast is unchecked and counts on the scene consisting of the test doubles' objects. It is
  // good only between beginSequence and endSequence, as the end empties renderInstances.
  SceneInstance& instance(int i) { return *static_cast<SceneInstance*>(driver.renderInstances[i]); }
  // Makes own a scene of one box node Box01, which the sequence renders; the box's object.
  NativeObject* boxScene(HostScene& own) {
    // The object is returned so that tests can arm failures in what it hands out and read its
    // release count. As data.sceneRoot points into own, own has to outlive the sequence.
    NativeObject* object = new NativeObject("Box");
    own.CreateObjectNode(object, "Box01");
    data.sceneRoot = own.GetRootNode();
    return object;
  }
  bool logged(const std::string& text) const {
    std::vector<std::string> texts = progress.texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  const TestProgress::Line* line(const std::string& text) const {
    // The result points into progress.lines, so it is valid only until that list grows or is
    // cleared.
    for (const TestProgress::Line& l : progress.lines)
      if (l.text == text) return &l;
    return nullptr;
  }
  // The native calls that begin with prefix, in order.
  static std::vector<std::string> callsStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& call : nativeCalls())
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    return found;
  }

  // Declared first and so destroyed last, after the members whose addresses it was given through
  // data. That is why the sequence must already be over when the fixture is destroyed.
  Kelo driver;
  TestProgress progress;
  KUtils::SequenceData data;
  KUtils::FrameData frame;
  WinThreadManager pool;
  WholeImage order;
  ImageCapture capture;
  HostScene scene;
};

// One frame description and the context it must lead to: the fields up to time are input, those
// from devHeight on are expected values.
struct ContextCase {
  const char* name;
  int height;
  float aspect;
  int fieldMask;
  int orthographic;
  double time;
  int devHeight;
  float devAspect;
  float yc;
  TimeValue t;
};

TEST_F(FrameRoadTest, FrameBeginFillsTheGlobalContextForFramesAndFields) {
  const float fov = 1.0f;
  // Half the width over the tangent of half the view angle, negated: -320 / tan(0.5) is about
  // -585.8. The y scale has the opposite sign and carries the pixel aspect, about 585.8 for a
  // whole frame and 292.9 for the field.
  const float xscale = -320.0f / std::tan(0.5f);
  // A field of 240 rows with aspect 0.5 is reported as a device of 480 rows with aspect 1, while
  // yc stays the centre of the field's own rows, 120. The times pin truncation toward zero: 159.9
  // gives 159 where rounding would give 160, and -0.5 gives 0 where flooring would give -1.
  const ContextCase cases[] = {
      {"whole frame", 480, 1.0f, 3, 0, 159.9, 480, 1.0f, 240.0f, 159},
      {"first field", 240, 0.5f, 1, 0, -0.5, 480, 1.0f, 120.0f, 0},
      {"parallel frame", 480, 1.0f, 3, 1, 320.0, 480, 1.0f, 240.0f, 320},
  };
  driver.beginSequence(data);
  for (const ContextCase& c : cases) {
    SCOPED_TRACE(c.name);
    frame.imageWidth = 640;
    frame.imageHeight = c.height;
    // The expected context follows the image size and not this small region: devWidth stays 640
    // and xc 320.
    frame.regionWidth = frame.regionHeight = 2;
    frame.pixelAspect = c.aspect;
    frame.fieldMask = c.fieldMask;
    frame.orthographic = c.orthographic;
    frame.fov = fov;
    frame.time = c.time;
    frame.shutterStart = 10.0;
    frame.shutterEnd = 90.0;
    ASSERT_EQ(renderFrame(), 1);
    EXPECT_EQ(driver.devWidth, 640);
    EXPECT_EQ(driver.devHeight, c.devHeight);
    EXPECT_FLOAT_EQ(driver.devAspect, c.devAspect);
    EXPECT_FLOAT_EQ(driver.xc, 320.0f);
    EXPECT_FLOAT_EQ(driver.yc, c.yc);
    EXPECT_FLOAT_EQ(driver.xscale, xscale);
    EXPECT_FLOAT_EQ(driver.yscale, -c.aspect * xscale);
    EXPECT_EQ(driver.projType, c.orthographic);
    EXPECT_EQ(driver.fieldRender, c.fieldMask != 3);
    EXPECT_EQ(driver.time, c.t);
    // The duration is the shutter interval in ticks, 90 - 10 = 80.
    EXPECT_FLOAT_EQ(driver.frameDur, 80.0f);
    EXPECT_EQ(driver.getFrame(), nullptr);
  }
}

TEST_F(FrameRoadTest, LaterOfTwoChannelsWithOneIdWinsAndChannelsAreFoundEachFrame) {
  StubChannel first(113, KUtils::channelTypeColor), nodeId(9193, KUtils::channelTypeId),
      second(113, KUtils::channelTypeColor);
  KUtils::RenderChannelList& channels = data.renderChannels.channels;
  channels.append(&first);
  channels.append(&nodeId);
  channels.append(&second);
  driver.beginSequence(data);
  renderFrame();
  EXPECT_EQ(driver.getRenderChannelIndex(113), 2);
  EXPECT_EQ(driver.getRenderChannelIndex(9193), 1);
  EXPECT_EQ(driver.getRenderChannelIndex(9199), -1);

  // Only the first channel is left, within the same sequence. The next frame must look the ids up
  // again: 113 moves from index 2 to 0, and 9193 answers -1 instead of its old index 1.
  channels.count = 1;
  renderFrame();
  EXPECT_EQ(driver.getRenderChannelIndex(113), 0);
  EXPECT_EQ(driver.getRenderChannelIndex(9193), -1);
}

TEST_F(FrameRoadTest, NotificationsComeInTheirOrderAndMaterialEditorRendersSendFewer) {
  // A material editor render keeps three of the six codes: the two around the sequence and the one
  // for the actual frame are left out.
  struct Case {
    int mtlEditRender;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {0,
       {NOTIFY_PRE_RENDER, NOTIFY_RENDER_PREEVAL, NOTIFY_PRE_RENDERFRAME, NOTIFY_BEGIN_RENDERING_ACTUAL_FRAME,
        NOTIFY_POST_RENDERFRAME, NOTIFY_POST_RENDER}},
      {1, {NOTIFY_RENDER_PREEVAL, NOTIFY_PRE_RENDERFRAME, NOTIFY_POST_RENDERFRAME}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mtlEditRender);
    hosthooks::clearBroadcasts();
    progress.lines.clear();
    data.mtlEditRender = c.mtlEditRender;
    driver.beginSequence(data);
    renderFrame();
    driver.endSequence();
    EXPECT_EQ(roadNotifications(), c.codes);
    // Memory lines only for scene renders.
    bool memoryLogged = false;
    for (const TestProgress::Line& l : progress.lines) memoryLogged |= l.text.rfind("Memory used by 3dsmax", 0) == 0;
    EXPECT_EQ(memoryLogged, c.mtlEditRender == 0);
  }
  hosthooks::clearBroadcasts();
  driver.beginSequence(data);
  driver.beginFrame(frame);
  ASSERT_FALSE(hosthooks::broadcasts().empty());
  // mtlEditRender is still 1 from the last case, so beginSequence sends no NOTIFY_PRE_RENDER and
  // the front entry is this frame's NOTIFY_RENDER_PREEVAL.
  EXPECT_EQ(hosthooks::broadcasts().front().callParam, &driver.time);
  driver.endFrame();
}

// Sets the abort flag from a notification handler.
void abortOn(void* param, NotifyInfo*) { static_cast<TestProgress*>(param)->abortFlag = 1; }

TEST_F(FrameRoadTest, AbortBeforeTheCoresFrameReturnsZeroAndLeavesTheLogIndented) {
  ScriptedToneOperator tone;
  // The flag goes up while the tone operator is being updated, inside beginFrame but before the
  // core's frame.
  tone.onUpdate = [&] { progress.abortFlag = 1; };
  data.toneOperator = &tone;
  driver.beginSequence(data);
  hosthooks::clearBroadcasts();
  const int indentBefore = progress.indentLevel;
  // With the answer 0 there is no core frame to end, so the test goes straight on to endSequence
  // without an endFrame.
  EXPECT_EQ(driver.beginFrame(frame), 0);
  EXPECT_EQ(tone.updates, 1);
  EXPECT_EQ(driver.getFrameData(), nullptr);  // the core's frame was not begun
  EXPECT_EQ(progress.indentLevel, indentBefore + 1);
  EXPECT_EQ(roadNotifications(), std::vector<int>({NOTIFY_RENDER_PREEVAL}));
  driver.endSequence();
}

TEST_F(FrameRoadTest, AbortAfterThePreRenderFrameNotificationSkipsTheRestOfTheBegin) {
  RegisterNotification(abortOn, &progress, NOTIFY_PRE_RENDERFRAME);
  driver.beginSequence(data);
  hosthooks::clearBroadcasts();
  const int indentBefore = progress.indentLevel;
  // Here the flag goes up one stage later, when the core's frame has already begun. The answer is
  // therefore 1 although the rest of the begin is skipped, and the caller still owes an endFrame.
  EXPECT_EQ(driver.beginFrame(frame), 1);
  // The registration holds the address of this test's log, so it has to be taken back with the
  // same function, parameter and code before the fixture is gone.
  UnRegisterNotification(abortOn, &progress, NOTIFY_PRE_RENDERFRAME);
  EXPECT_NE(driver.getFrameData(), nullptr);  // the core's frame must still be ended
  EXPECT_EQ(progress.indentLevel, indentBefore + 1);
  EXPECT_FALSE(logged("beginFrame() done.\n"));
  EXPECT_EQ(roadNotifications(), std::vector<int>({NOTIFY_RENDER_PREEVAL, NOTIFY_PRE_RENDERFRAME}));
  EXPECT_EQ(driver.endFrame(), 1);
}

TEST_F(FrameRoadTest, PrepareFrameUpdatesTheSceneAndCompilesIntoTheSequencesRayServer) {
  scene.CreateObjectNode(new NativeObject("Box"), "Box01");
  scene.CreateObjectNode(new NativeObject("Ball"), "Ball01");
  TestFog fog;
  data.atmosphere = &fog;
  driver.beginSequence(data);
  // Each instance contributes one triangle when it is compiled, which is where the two primitives
  // checked below come from.
  instance(0).addsTriangle = true;
  instance(1).addsTriangle = true;
  // Drops what the sequence begin recorded, so the lists below hold the calls of this one frame.
  clearCalls();
  progress.calls.clear();
  renderFrame();

  EXPECT_EQ(callsStartingWith("object frameBegin"),
            std::vector<std::string>({"object frameBegin Box", "object frameBegin Ball"}));
  EXPECT_EQ(callsStartingWith("instance frameBegin"),
            std::vector<std::string>({"instance frameBegin Box01", "instance frameBegin Ball01"}));
  EXPECT_EQ(callsStartingWith("compile"), std::vector<std::string>({"compile Box01", "compile Ball01"}));
  // Updates come before the compile; frame ends after the last ray.
  std::vector<std::string>& calls = nativeCalls();
  // Position of the first equal call. A call that was not made gives the size of the list, which
  // is larger than any found position.
  auto at = [&](const char* call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
  EXPECT_LT(at("instance frameBegin Ball01"), at("compile Box01"));
  EXPECT_LT(at("compile Ball01"), at("instance frameEnd Box01"));
  EXPECT_LT(at("instance frameEnd Ball01"), at("object frameEnd Box"));
  EXPECT_EQ(driver.getNumPrimitives(), 2);

  // Two instances and the GI light: the lights' progress follows the instances'.
  auto total = std::find(progress.calls.begin(), progress.calls.end(), "title Compiling scene geometry");
  ASSERT_NE(total, progress.calls.end());
  EXPECT_EQ(*(total + 1), "total 3");
  // The search starts at the compile title, so a "progress 2" from an earlier stage cannot pass
  // for this one.
  EXPECT_NE(std::find(total, progress.calls.end(), "progress 2"), progress.calls.end());
  EXPECT_TRUE(logged("Calling update().\n"));
  EXPECT_TRUE(logged("Compiling lights geometry.\n"));
  driver.endSequence();
}

TEST_F(FrameRoadTest, AbortDuringTheInstanceUpdateCompilesNothing) {
  scene.CreateObjectNode(new NativeObject("Box"), "Box01");
  scene.CreateObjectNode(new NativeObject("Ball"), "Ball01");
  driver.beginSequence(data);
  // Set after beginSequence because the instances exist only from then on. Raising the flag inside
  // the first update shows that it is looked at between instances: Ball01 gets no frameBegin.
  instance(0).onFrameBegin = [&] { progress.abortFlag = 1; };
  clearCalls();
  renderFrame();
  EXPECT_EQ(callsStartingWith("instance frameBegin"), std::vector<std::string>({"instance frameBegin Box01"}));
  EXPECT_TRUE(callsStartingWith("compile").empty());
  // The setup time is logged even for a frame that was cut short, while the displacement stage
  // after the update is not reached.
  bool setupLogged = false;
  for (const TestProgress::Line& l : progress.lines) setupLogged |= l.text.rfind("Scene setup: ", 0) == 0;
  EXPECT_TRUE(setupLogged);
  EXPECT_FALSE(logged("Sampling displacement maps.\n"));
}

TEST_F(FrameRoadTest, CameraThatIsNotOrthonormalWarnsOnlyInCameraSpace) {
  // The three axes are at right angles, but the first has length 2, so the matrix is orthogonal in
  // direction and still not orthonormal.
  frame.cameraToWorld = KUtils::Transform(KUtils::Matrix(KUtils::Vector(2.0f, 0.0f, 0.0f), KUtils::Vector(0.0f, 1.0f, 0.0f),
                                                         KUtils::Vector(0.0f, 0.0f, 1.0f)),
                                          KUtils::Vector(0.0f, 0.0f, 0.0f));
  for (int cameraSpace : {1, 0}) {
    SCOPED_TRACE(cameraSpace);
    // Without this the warning of the first pass would still be in the log when the second pass
    // checks that there is none.
    progress.lines.clear();
    data.workInCameraSpace = cameraSpace;
    driver.beginSequence(data);
    renderFrame();
    driver.endSequence();
    const TestProgress::Line* warning = line("Camera matrix is not orthonormal and 'Max-compatible ShadeContext' is ON\n");
    EXPECT_EQ(warning != nullptr, cameraSpace == 1);
    if (warning) {
      EXPECT_EQ(warning->level, 10000);
    }
    EXPECT_EQ(logged("Standard materials and lights may shade incorrectly\n"), cameraSpace == 1);
  }
}

TEST_F(FrameRoadTest, InstanceTransformsAreUpdatedOnlyForVelocityChannels) {
  INode* node = scene.CreateObjectNode(new NativeObject("Box"), "Box01");
  node->SetNodeTM(0, TransMatrix(Point3(1.0f, 2.0f, 3.0f)));
  StubChannel velocity(9199, KUtils::channelTypeTwoFloats);
  for (bool withChannel : {false, true}) {
    SCOPED_TRACE(withChannel);
    data.renderChannels.channels.count = 0;
    if (withChannel) data.renderChannels.channels.append(&velocity);
    driver.beginSequence(data);
    renderFrame();
    // The x of the node's translation (1, 2, 3) arrives only with the velocity channel; otherwise
    // the offset stays 0. It is read before endSequence, which empties the instance list.
    EXPECT_FLOAT_EQ(instance(0).objectTransform.offs.x, withChannel ? 1.0f : 0.0f);
    EXPECT_EQ(logged("Updating transformation matrices\n"), withChannel);
    driver.endSequence();
    progress.lines.clear();
  }
}

TEST_F(FrameRoadTest, FrameEndReportsRaysTheBusiestObjectAndTheRegionTime) {
  struct Case {
    std::vector<uint64_t> shades;
    const char* line;  // null: no busiest-object line
  };
  // On a tie the first object wins, so 1000, 999, 1000 names Node0. The second case needs the full
  // 64 bits: (1 << 32) + 5 is 4294967301, and a 32-bit count would print 5. If the maximum is 0 no
  // object is named.
  const Case cases[] = {
      {{1000, 999, 1000}, "Maximum shades (1000) were done on object \"Node0\""},
      {{(uint64_t{1} << 32) + 5}, "Maximum shades (4294967301) were done on object \"Node0\""},
      {{0, 0}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shades.size());
    HostScene own;
    for (size_t i = 0; i < c.shades.size(); i++)
      own.CreateObjectNode(new NativeObject("Object"), ("Node" + std::to_string(i)).c_str());
    data.sceneRoot = own.GetRootNode();
    driver.beginSequence(data);
    // Set between the sequence begin and the frame. The exact numbers in the log show that the
    // frame neither clears these counts nor adds to them.
    for (size_t i = 0; i < c.shades.size(); i++) instance(static_cast<int>(i)).shades = c.shades[i];
    progress.lines.clear();
    renderFrame();
    const TestProgress::Line* busiest = nullptr;
    for (const TestProgress::Line& l : progress.lines)
      if (l.text.rfind("Maximum shades", 0) == 0) busiest = &l;
    if (c.line) {
      ASSERT_NE(busiest, nullptr);
      EXPECT_EQ(busiest->text, c.line);
      EXPECT_EQ(busiest->level, 20000);
    } else {
      EXPECT_EQ(busiest, nullptr);
    }
    // One camera ray per pixel of the 4 x 3 image.
    EXPECT_TRUE(logged("Number of raycasts: 12\n"));
    bool regionTime = false;
    for (const TestProgress::Line& l : progress.lines) regionTime |= l.text.rfind("Region rendering: ", 0) == 0;
    EXPECT_TRUE(regionTime);
    EXPECT_EQ(progress.lines.back().text, "endFrame() done\r\n");
    driver.endSequence();
  }
}

TEST_F(FrameRoadTest, FieldsFillTheirSlotOfTheRenderInformationAndTheSecondAppliesTheEffect) {
  BitmapInfo bi;
  bi.SetWidth(4);
  bi.SetHeight(6);
  bi.SetType(BMM_TRUE_32);
  // Host bitmaps are released through DeleteThis and not by delete, hence the custom deleter. The
  // render information read below belongs to the bitmap's storage and lives as long as it does.
  std::unique_ptr<Bitmap, void (*)(Bitmap*)> bitmap(TheManager->Create(&bi), [](Bitmap* b) { b->DeleteThis(); });
  TestEffect effect;
  data.renderEffect = &effect;
  HostScene own;
  INode* a = own.CreateObjectNode(new NativeObject("A"), "A");
  own.CreateObjectNode(new NativeObject("B"), "B");
  a->SetImageBlurMultiplier(0.5f);
  data.sceneRoot = own.GetRootNode();
  driver.beginSequence(data);
  frame.targetBitmap = bitmap.get();
  frame.imageHeight = 3;
  frame.pixelAspect = 0.5f;
  // The first field fills slot 0 only. The information describes the whole 4 x 6 bitmap although
  // the field has 3 rows: the y scale is doubled, yc is 6 / 2 = 3 and the region reaches down to
  // 6. As this is not the last pass, the effect is not applied yet.
  frame.fieldMask = 1;
  frame.lastPass = 0;
  frame.time = 320.0;
  renderFrame();
  RenderInfo* info = bitmap->Storage()->GetRenderInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->renderTime[0], 320);
  EXPECT_EQ(info->renderTime[1], 0);
  EXPECT_FLOAT_EQ(info->ky, driver.yscale * 2.0f);
  EXPECT_FLOAT_EQ(info->yc, 3.0f);
  EXPECT_EQ(info->fieldRender, TRUE);
  EXPECT_EQ(info->region.right, 4);
  EXPECT_EQ(info->region.bottom, 6);
  EXPECT_TRUE(effect.applied.empty());

  // The second field writes slot 1 and leaves the 320 in slot 0 alone. Being the last pass, it
  // applies the effect once, at its own time 400.
  frame.fieldMask = 2;
  frame.lastPass = 1;
  frame.time = 400.0;
  renderFrame();
  EXPECT_EQ(info->renderTime[0], 320);
  EXPECT_EQ(info->renderTime[1], 400);
  EXPECT_EQ(effect.applied, std::vector<TimeValue>({400}));

  // One entry per node in scene order: A has the 0.5 set above, B was left alone and has 1.
  Tab<float>& multipliers = bitmap->Storage()->GetGBuffer()->ImageBlurMultipliers();
  ASSERT_EQ(multipliers.Count(), 2);
  EXPECT_FLOAT_EQ(multipliers[0], 0.5f);
  EXPECT_FLOAT_EQ(multipliers[1], 1.0f);
  // The effect, the bitmap and the scene are locals, so the sequence has to end before this
  // function returns.
  driver.endSequence();
}

TEST_F(FrameRoadTest, RenderElementsGetTheFrameCalls) {
  TestElement first("first"), second("second");
  // An element without a hook gets none of the frame calls, which is why only the second one
  // appears in the list.
  first.hasHook = false;
  TestElementManager elements;
  elements.elements = {&first, &second};
  data.renderElements = &elements;
  driver.beginSequence(data);
  clearCalls();
  renderFrame();
  EXPECT_EQ(callsStartingWith("element"),
            std::vector<std::string>({"element frameBegin second", "element enter second", "element leave second",
                                      "element frameEnd second"}));
  EXPECT_TRUE(progress.reports.empty());
  EXPECT_EQ(progress.lines.back().text, "endFrame() done\r\n");
  driver.endSequence();
}

// The log's report passes the first exception of a render on: the stage that met it ends the frame
// begin, the frame's preparation (before anything is compiled or traced, so no stale geometry is
// rendered) or the frame end. A later exception is taken by the report and the road goes on.
TEST_F(FrameRoadTest, FirstExceptionOfARenderEndsTheFrameAtItsStage) {
  enum Call { begin, render, end };
  struct Case {
    const char* label;
    Call throwing;
  };
  const Case cases[] = {
      {"Updating the tone operator", begin},
      {"Preparing objects", render},
      {"Sending frameEnd() to render elements.", end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostScene own;
    NativeObject* object = boxScene(own);
    ScriptedToneOperator tone;
    data.toneOperator = &tone;
    TestElement element("element");
    TestElementManager elements;
    elements.elements = {&element};
    data.renderElements = &elements;
    driver.beginSequence(data);
    instance(0).addsTriangle = true;
    // A frame without failures comes first, so the 12 pixels prove that the set-up renders before
    // anything is armed.
    renderFrame();
    ASSERT_EQ(capture.pixels.size(), 12u);

    const std::string label = c.label;
    // Two failures are needed: one for the beginFrame that must throw and one for the later
    // renderFrame that must not. The counter goes 2, 1, 0, and each later update finds it at 0 or
    // below and passes.
    int toneFailures = label == "Updating the tone operator" ? 2 : 0;
    tone.onUpdate = [&] {
      if (toneFailures-- > 0) throw std::runtime_error("tone failed");
    };
    if (label == "Preparing objects") object->handedOut.back()->failFrameBegin.armed = true;
    if (c.throwing == end) element.failFrameEnd.armed = true;
    clearCalls();
    capture.pixels.clear();
    progress.reports.clear();
    progress.lines.clear();
    KUtils::KeloImageData image;
    if (c.throwing == begin) {
      // Nothing has to be ended after this throw, since the core's frame was not begun.
      EXPECT_THROW(driver.beginFrame(frame), std::runtime_error);
      EXPECT_EQ(driver.getFrameData(), nullptr) << "the core's frame is not begun";
      EXPECT_FALSE(logged("Broadcasting NOTIFY_PRE_RENDERFRAME.\n"));
    } else {
      driver.beginFrame(frame);
    }
    if (c.throwing == render) {
      // The pixels were cleared above, so the empty capture shows that not a single region was
      // finished.
      EXPECT_THROW(driver.renderImage(image), std::runtime_error);
      EXPECT_TRUE(callsStartingWith("instance frameBegin").empty());
      EXPECT_TRUE(callsStartingWith("compile").empty());
      EXPECT_TRUE(capture.pixels.empty());
    }
    if (c.throwing == end) {
      // The image itself renders normally here, because the armed failure is met only when
      // endFrame reaches the render elements.
      driver.renderImage(image);
      EXPECT_THROW(driver.endFrame(), std::runtime_error);
      EXPECT_FALSE(logged("endFrame() done\r\n"));
    }
    EXPECT_EQ(progress.reports, std::vector<std::string>({c.label}));

    // The next failure of the same render is reported and the frame goes on to its end.
    if (label == "Preparing objects") object->handedOut.back()->failFrameBegin.armed = true;
    if (c.throwing == end) element.failFrameEnd.armed = true;
    capture.pixels.clear();
    renderFrame();
    // The same label twice means that the second failure was reported as well. Had it been passed
    // on, the exception would have left renderFrame and failed the test.
    EXPECT_EQ(progress.reports, std::vector<std::string>({c.label, c.label}));
    EXPECT_EQ(capture.pixels.size(), 12u);
    EXPECT_EQ(progress.lines.back().text, "endFrame() done\r\n");
    driver.endSequence();
    progress.reports.clear();
    // The tone operator and the element manager die with this pass of the loop, so data must not
    // keep their addresses.
    data.toneOperator = nullptr;
    data.renderElements = nullptr;
  }
}

TEST_F(FrameRoadTest, EmptySceneShowsTheBackgroundWithZeroAlpha) {
  driver.beginSequence(data);
  renderFrame();
  ASSERT_EQ(capture.pixels.size(), 12u);
  for (const KUtils::AColor& pixel : capture.pixels) {
    EXPECT_FLOAT_EQ(pixel.r, 0.25f);
    EXPECT_FLOAT_EQ(pixel.g, 0.5f);
    EXPECT_FLOAT_EQ(pixel.b, 0.75f);
    EXPECT_FLOAT_EQ(pixel.a, 0.0f);
  }
}

// A texture map that records the loading of its files.
class TracedMap : public Texmap {
public:
  explicit TracedMap(std::string label) : label(std::move(label)) {}
  std::string label;
  AColor EvalColor(ShadeContext&) override { return AColor(0.0f, 0.0f, 0.0f, 1.0f); }
  // Writes into the call list shared by the test doubles, so loads can be picked out by prefix and
  // compared in order.
  int LoadMapFiles(TimeValue) override {
    nativeCalls().push_back("load " + label);
    return 1;
  }
};

// A material with maps (the second one switched off) and sub-materials that renders its maps
// first; records its updates and prepasses.
class TracedMtl : public Mtl {
public:
  // In the body, label alone would name the parameter, which has already been moved from, so the
  // name is taken from the member through this.
  explicit TracedMtl(std::string label) : label(std::move(label)) { SetName(this->label.c_str()); }
  std::string label;
  std::vector<Texmap*> maps;
  std::vector<Mtl*> subs;
  int updates = 0;
  void Shade(ShadeContext&) override {}
  // Announces that the material needs the prepass in which BuildMaps is called.
  ULONG Requirements(int) override { return MTLREQ_PREPRO; }
  void Update(TimeValue, Interval&) override { updates++; }
  int NumSubTexmaps() override { return static_cast<int>(maps.size()); }
  Texmap* GetSubTexmap(int i) override { return maps[static_cast<size_t>(i)]; }
  // Only index 1 is off, so a material with a single map has it on.
  int SubTexmapOn(int i) override { return i != 1; }
  int NumSubMtls() override { return static_cast<int>(subs.size()); }
  Mtl* GetSubMtl(int i) override { return subs[static_cast<size_t>(i)]; }
  int BuildMaps(TimeValue, RenderMapsContext& context) override {
    nativeCalls().push_back("build " + label + " of " + context.GetNode()->GetName());
    return 1;
  }
};

TEST_F(FrameRoadTest, MaterialsLoadSwitchedOnMapsUpdateTwiceAndRenderTheirMapsFirst) {
  TracedMap first("first"), off("off"), inner("inner");
  TracedMtl sub("sub");
  sub.maps = {&inner};
  // The node's reference keeps the top material; the scene frees it.
  TracedMtl& top = *new TracedMtl("top");
  top.maps = {&first, &off};
  top.subs = {&sub};
  INode* node = scene.CreateObjectNode(new NativeObject("Box"), "Box01");
  node->SetMtl(&top);
  driver.beginSequence(data);
  clearCalls();
  renderFrame();
  // "inner" is reached through the sub-material, and "off" is missing because SubTexmapOn answers
  // 0 for it.
  EXPECT_EQ(callsStartingWith("load"), std::vector<std::string>({"load first", "load inner"}));
  // The sub-material is built for the same node as its parent, as it has no node of its own.
  EXPECT_EQ(callsStartingWith("build"), std::vector<std::string>({"build top of Box01", "build sub of Box01"}));
  // clearCalls does not touch this counter, so it covers the sequence begin as well as the frame.
  EXPECT_EQ(top.updates, 2);
  EXPECT_TRUE(logged("Loading bitmaps for \"top\"\n"));
  EXPECT_TRUE(logged("Updating scene materials for time=160\n"));
  driver.endSequence();
}

// Throws from the handler it is registered as.
void throwOn(void*, NotifyInfo*) { throw std::runtime_error("handler failed"); }

TEST_F(FrameRoadTest, SequenceEndAfterAFailingStageStillFreesEverythingAndTellsTheHost) {
  struct Case {
    const char* name;
    const char* label;
  };
  const Case cases[] = {
      {"instance", "Sending RenderEnd() to render instances"},
      {"notification", "Broadcasting NOTIFY_POST_RENDER"},
      {"none", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostScene own;
    NativeObject* object = boxScene(own);
    driver.beginSequence(data);
    renderFrame();
    // The frame above ran without a failure, so what is armed here is the first exception of the
    // render.
    if (std::string(c.name) == "instance") object->handedOut.back()->failInstanceRenderEnd.armed = true;
    if (std::string(c.name) == "notification") RegisterNotification(throwOn, nullptr, NOTIFY_POST_RENDER);
    clearCalls();
    hosthooks::clearBroadcasts();
    progress.reports.clear();
    // Unlike the frame stages, the sequence end lets no exception out, not even the first one: it
    // answers 1 and the failure shows only as a report.
    EXPECT_EQ(driver.endSequence(), 1);
    // Handlers are registered globally, so this one must be gone before the next case ends its
    // sequence.
    UnRegisterNotification(throwOn, nullptr, NOTIFY_POST_RENDER);

    if (c.label)
      EXPECT_EQ(progress.reports, std::vector<std::string>({c.label}));
    else
      EXPECT_TRUE(progress.reports.empty());
    // The later stages ran: the objects' end, the host's RenderEnd, the frees and the notification.
    EXPECT_EQ(callsStartingWith("object end"), std::vector<std::string>({"object end Box"}));
    EXPECT_NE(std::find(hostRenderEnds().begin(), hostRenderEnds().end(), "Box"), hostRenderEnds().end());
    // The instance taken from the object was given back exactly once, in the failing cases too.
    EXPECT_EQ(object->released, 1);
    // A handler that throws does not make the notification go out a second time.
    EXPECT_EQ(roadNotifications(), std::vector<int>({NOTIFY_POST_RENDER}));
    // Idle: nothing of the scene, no sequence in the driver or the core.
    EXPECT_EQ(driver.NumRenderInstances(), 0);
    EXPECT_EQ(driver.renderObjects.count, 0);
    EXPECT_EQ(driver.renderLights.Count(), 0);
    EXPECT_EQ(driver.sceneMaterials.count, 0);
    EXPECT_EQ(driver.renderSettings.count, 0);
    EXPECT_EQ(driver.getSequence(), nullptr);
    EXPECT_EQ(driver.getSequenceData(), nullptr);
    EXPECT_EQ(driver.getBakeInstance(), nullptr);
    EXPECT_EQ(progress.indentLevel, 0);
  }
}

// Calls the driver's callbacks directly on a prepared shading context instead of rendering an
// image.
class CoreCallbacksTest : public DriverFixture {};

TEST_F(CoreCallbacksTest, AtmosphereTransparencyGivesTheAlphaItLetsThrough) {
  TestFog fog;
  fog.colour = Color(0.1f, 0.2f, 0.3f);
  // Alpha is one minus the transparency, held at 0 from below: 1 - 1.5 = -0.5 gives 0, 1 - 0.2
  // gives 0.8 and 1 - 1 gives 0.
  fog.transparency = Color(1.5f, 0.2f, 1.0f);
  data.atmosphere = &fog;
  // A ray without a hit primitive counts as background, which is what the fog is told.
  context->hit.primitive = nullptr;
  driver->shadeAtmosphere(*context);
  EXPECT_EQ(fog.shades, 1);
  EXPECT_EQ(fog.lastIsBackground, TRUE);
  EXPECT_FLOAT_EQ(context->resultAlpha.r, 0.0f);
  EXPECT_FLOAT_EQ(context->resultAlpha.g, 0.8f);
  EXPECT_FLOAT_EQ(context->resultAlpha.b, 0.0f);
  EXPECT_FLOAT_EQ(context->resultAlphaTransparency.g, 0.2f);
  EXPECT_FLOAT_EQ(context->resultColor.b, 0.3f);

  // A node that does not apply atmospherics sees none.
  KUtils::SurfaceProperties off;
  off.renderFlag = 0;
  context->surfaceProperties = &off;
  // The results of the first call must be overwritten and not left standing: the colour goes back
  // to 0 and the transparency from 0.2 to 1.
  driver->shadeAtmosphere(*context);
  EXPECT_EQ(fog.shades, 1);
  EXPECT_FLOAT_EQ(context->resultColor.r, 0.0f);
  EXPECT_FLOAT_EQ(context->resultTransparency.g, 1.0f);
  data.atmosphere = nullptr;
}

TEST_F(CoreCallbacksTest, TimeInFramesDividesByTheTicksPerFrame) {
  // A frame has 160 ticks here, so 320 ticks are 2 frames.
  EXPECT_DOUBLE_EQ(driver->getTimeInFrames(320.0), 2.0);
}

// prepareFrame and finishFrame as the core calls them, on a bake of one mesh in map channel 1.
TEST_F(FrameRoadTest, BakeTreeHoldsTheTextureFacesUntilTheFrameEnds) {
  Mesh mesh;
  mesh.setNumVerts(4);
  mesh.setVert(0, Point3(0.0f, 0.0f, 0.0f));
  mesh.setVert(1, Point3(1.0f, 0.0f, 0.0f));
  mesh.setVert(2, Point3(0.0f, 1.0f, 0.0f));
  mesh.setVert(3, Point3(1.0f, 1.0f, 0.0f));
  mesh.setNumFaces(4);
  mesh.faces[0].setVerts(0, 1, 2);
  mesh.faces[1].setVerts(1, 3, 2);
  mesh.faces[2].setVerts(0, 1, 2);
  mesh.faces[3].setVerts(0, 1, 1);
  mesh.setNumTVerts(4);
  mesh.setTVert(0, UVVert(0.0f, 0.0f, 0.0f));
  mesh.setTVert(1, UVVert(1.0f, 0.0f, 0.0f));
  mesh.setTVert(2, UVVert(0.0f, 1.0f, 0.0f));
  mesh.setTVert(3, UVVert(1.0f, 1.0f, 0.0f));
  mesh.setNumTVFaces(4);
  mesh.tvFace[0].setTVerts(0, 1, 2);  // counter-clockwise in (u, v): behind the others
  mesh.tvFace[1].setTVerts(1, 0, 2);  // two corners swapped: in front
  mesh.tvFace[2].setTVerts(0, 0, 0);  // no texture area
  mesh.tvFace[3].setTVerts(0, 1, 2);  // no area in space
  StaticMeshInfo info;
  info.mesh = &mesh;
  StaticTransformedMesh placed;
  placed.meshInfo = &info;

  data.bakeNode = scene.CreateObjectNode(new NativeObject("Baked"), "Baked01");
  frame.imageWidth = 512;
  struct Case {
    int channel;
    int faces;
  };
  // Of the four faces in channel 1 two have no area, in the texture or in space, and are left out.
  // Channel 2 is not in the mesh, so its tree stays empty and has no root.
  for (const Case c : {Case{1, 2}, Case{2, 0}}) {
    SCOPED_TRACE(c.channel);
    data.bakeMapChannel = c.channel;
    driver.beginSequence(data);
    ASSERT_NE(driver.getBakeInstance(), nullptr);
    instance(0).meshSurface.mesh = &placed;
    // prepareFrame and finishFrame are called by hand in place of renderImage, so that the tree
    // can be looked at between them.
    driver.beginFrame(frame);
    driver.prepareFrame();
    const BakeSDTree& tree = driver.getBakeTree();
    ASSERT_EQ(tree.faces.count, c.faces);
    EXPECT_EQ(tree.root != nullptr, c.faces > 0);
    if (c.faces) {
      // Faces are taken from the last one down.
      BakeUVTriangle* front = &tree.faces.first->elements[0];
      BakeUVTriangle* back = &tree.faces.first->elements[1];
      EXPECT_EQ(front->faceIndex, 1);
      EXPECT_FLOAT_EQ(front->p0.z, 0.0f);
      EXPECT_EQ(back->faceIndex, 0);
      EXPECT_FLOAT_EQ(back->p0.z, -0.125f);
      EXPECT_FLOAT_EQ(back->p0.y, 128.0f);
      EXPECT_FLOAT_EQ(back->e1.x, 128.0f);
      EXPECT_FLOAT_EQ(back->normal.z, back->e1.x * back->e2.y - back->e1.y * back->e2.x);
    }
    driver.finishFrame();
    EXPECT_EQ(tree.faces.count, 0);
    EXPECT_EQ(tree.root, nullptr);
    driver.endFrame();
    driver.endSequence();
  }
  // The mesh lives on this stack and is not info's to keep, so the pointer is taken back before
  // info is destroyed.
  info.mesh = nullptr;
}

}  // namespace
}  // namespace drivertest
