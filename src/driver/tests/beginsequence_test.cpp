/*
 * Checks what beginning and ending a sequence does to the core, the host and the log. The fixture
 * registers a handler for NOTIFY_PRE_RENDER that copies the driver's state at that moment into
 * preRender, so a test can tell what was ready before the broadcast and what was not. X-Refs,
 * notifications and the broadcast list belong to the host and outlive a test, so the fixture
 * resets or unregisters them around each one. Further tests cover repeated begins, material-editor
 * renders, a failing handler and the instance of a baked node.
 */
#include "driver/kelo.h"

#include "driver/genthreaddata.h"
#include "drivertestdoubles.h"
#include "foundation/winthreadmanager.h"
#include "host/coreinterface.h"
#include "host/hosthooks.h"
#include "host/notify.h"
#include "host/primitives.h"
#include "host/renderer.h"
#include "host/scene.h"
#include "scenetestdoubles.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace drivertest {
namespace {

// What the driver has done by the time NOTIFY_PRE_RENDER reaches a handler.
struct PreRenderView {
  int calls = 0;
  bool threadDataMade = false;
  bool coreSequenceBegun = false;
  // The -1 here and below differs from the values that the tests expect, so a field that the
  // handler did not write makes the check fail.
  BOOL inMtlEdit = -1;
  TimeValue time = -1;
  int renderInstances = -1;
  void* callParam = nullptr;
};

class BeginSequenceTest : public ::testing::Test {
protected:
  void SetUp() override {
    data.progress = &progress;
    data.numThreads = 3;
    // The fraction tells truncation from rounding: the driver's time must become 1599, not 1600.
    data.timeStart = 1599.9;
    data.rendParams.frameDur = 200;
    data.environmentMap = &environment;
    data.renderer = &renderer;
    data.force2Sided = 1;
    // X-Refs start off, so a test that finds them on knows that the driver enabled them.
    GetCOREInterface()->SetXRefsEnabled(FALSE);
    hosthooks::clearBroadcasts();
    RegisterNotification(onPreRender, this, NOTIFY_PRE_RENDER);
  }
  void TearDown() override {
    // The registration holds a pointer to this fixture, so it has to go before the fixture does.
    UnRegisterNotification(onPreRender, this, NOTIFY_PRE_RENDER);
    GetCOREInterface()->SetXRefsEnabled(FALSE);
  }

  // The host passes back just the registered pointer, hence a static function that casts it to the
  // fixture. The throw comes last, so the view is complete even in the test where the handler
  // fails.
  static void onPreRender(void* param, NotifyInfo* info) {
    BeginSequenceTest& test = *static_cast<BeginSequenceTest*>(param);
    PreRenderView& view = test.preRender;
    view.calls++;
    // Asks for the record of the last thread, the highest index that the sequence needs.
    view.threadDataMade = test.driver.getThreadData(test.data.numThreads - 1) != nullptr;
    view.coreSequenceBegun = test.driver.getSequenceData() == &test.data;
    view.inMtlEdit = test.driver.inMtlEdit;
    view.time = test.driver.time;
    view.renderInstances = test.driver.NumRenderInstances();
    view.callParam = info->callParam;
    if (test.throwInPreRender) throw std::runtime_error("handler failed");
  }

  int broadcastsOf(int code) {
    int count = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const hosthooks::Broadcast& broadcast : hosthooks::broadcasts()) count += broadcast.code == code;
    return count;
  }

  Kelo driver;
  TestProgress progress;
  KUtils::SequenceData data;
  ConstantMap environment{AColor(0.0f, 0.0f, 1.0f)};
  Renderer renderer;
  PreRenderView preRender;
  bool throwInPreRender = false;
};

// Follows one scene render through its begin and end. The values in preRender were taken during
// the broadcast, those read from the driver directly after beginSequence returned.
TEST_F(BeginSequenceTest, SceneRenderStartsTheCoreThenTellsTheHost) {
  EXPECT_EQ(driver.beginSequence(data), 1);

  // What the core gets: the driver's services and one thread-data record per render thread.
  EXPECT_EQ(driver.getSequenceData(), &data);
  EXPECT_NE(data.lightSampling, nullptr);
  EXPECT_NE(data.globalLightManager, nullptr);
  EXPECT_NE(data.cameraSampler, nullptr);
  EXPECT_NE(data.rayServer, nullptr);
  for (int i = 0; i < 3; i++) {
    GenThreadData* threads = static_cast<GenThreadData*>(driver.getThreadData(i));
    ASSERT_NE(threads, nullptr);
    EXPECT_EQ(threads->getThreadIndex(), i);
  }
  EXPECT_NE(driver.getThreadData(0), driver.getThreadData(1));

  // The host side: the global context is filled and NOTIFY_PRE_RENDER went out after the core's
  // sequence began, with the render parameters.
  EXPECT_EQ(driver.renderer, &renderer);
  EXPECT_EQ(driver.envMap, &environment);
  EXPECT_EQ(driver.force2Side, 1);
  EXPECT_EQ(driver.inMtlEdit, 0);
  EXPECT_EQ(driver.frameDur, 200.0f);
  EXPECT_EQ(driver.antialias, TRUE);
  EXPECT_EQ(driver.wire_thick, 1.0f);
  EXPECT_EQ(preRender.calls, 1);
  EXPECT_TRUE(preRender.threadDataMade);
  EXPECT_TRUE(preRender.coreSequenceBegun);
  EXPECT_EQ(preRender.inMtlEdit, 0);
  EXPECT_EQ(preRender.time, 1599);
  EXPECT_EQ(preRender.renderInstances, 0);
  EXPECT_EQ(preRender.callParam, &data.rendParams);
  // X-Refs were off before the sequence, so they are on while it is open and off again after
  // endSequence.
  EXPECT_TRUE(GetCOREInterface()->GetXRefsEnabled());

  driver.endSequence();
  EXPECT_EQ(broadcastsOf(NOTIFY_POST_RENDER), 1);
  EXPECT_FALSE(GetCOREInterface()->GetXRefsEnabled());
  EXPECT_EQ(driver.getSequence(), nullptr);
}

// Compares level, indentation and text, including the line endings, which are partly \n and partly
// \r\n. The scene is empty, yet one light is counted: the global illumination light that is added
// before the scan.
TEST_F(BeginSequenceTest, LogLinesComeInTheirOrderAndIndentation) {
  driver.beginSequence(data);
  std::vector<TestProgress::Line> expected = {
      {39999, 0, "Enabling X-Refs.\n"},
      {30000, 0, "Entering beginSequence().\n"},
      {30000, 1, "Setting RenderGlobalContext.\n"},
      {30000, 1, "Broadcasting NOTIFY_PRE_RENDER.\n"},
      {30000, 1, "Calling renderBegin().\n"},
      {30000, 2, "Sending RenderBegin().\n"},
      {30000, 3, "Sending RenderBegin() to atmospheric effects.\n"},
      {30000, 3, "Sending RenderBegin() to render effects.\n"},
      {30000, 3, "Sending RenderBegin() to environment maps.\n"},
      {30000, 3, "Sending RenderBegin() to the tone operator.\n"},
      {30000, 2, "Adding global illumination light\n"},
      {30000, 2, "Created global illumination light.\n"},
      {30000, 2, "Light added to light list.\n"},
      {30000, 2, "Scanning scene.\r\n"},
      {20000, 2, "0 render object(s)\r\n"},
      {20000, 2, "0 render instance(s)\r\n"},
      {20000, 2, "1 render light(s)\r\n"},
      {30000, 2, "Setting up lights for render instances\n"},
      {30000, 1, "Caching camera animation.\n"},
      {30000, 0, "beginSequence() done.\r\n"},
  };
  // A differing count stops the test here, before the loop could index past the shorter list.
  ASSERT_EQ(progress.lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(progress.lines[i].level, expected[i].level);
    EXPECT_EQ(progress.lines[i].indent, expected[i].indent);
    EXPECT_EQ(progress.lines[i].text, expected[i].text);
  }
  // The lines of the begin are dropped so that those of the end can be compared alone.
  progress.lines.clear();
  driver.endSequence();
  EXPECT_EQ(progress.texts(),
            std::vector<std::string>({"Entering endSequence().\r\n", "Calling renderEnd().\n",
                                      "Calling renderEnd() on render materials.\n", "Sending RenderEnd().\n",
                                      "Sending RenderEnd() to atmospheric effects.\n",
                                      "Sending RenderEnd() to render effects.\n",
                                      "Sending RenderEnd() to the tone operator.\n",
                                      "Sending RenderEnd() to environment maps.\n", "Unloading bitmaps.\n",
                                      "Freeing render instances and lights.\n", "Broadcasting NOTIFY_POST_RENDER.\n",
                                      "endSequence() finished.\n", "Disabling X-Refs.\n"}));
  // Each indentation made during the begin and the end must have been undone by now.
  EXPECT_EQ(progress.indentLevel, 0);
}

TEST_F(BeginSequenceTest, ThreadCountZeroMeansOnePerProcessor) {
  data.numThreads = 0;
  driver.beginSequence(data);
  // The driver writes the count it settled on back into the sequence data, so the caller's 0 is
  // replaced.
  EXPECT_EQ(data.numThreads, getNumProcessors());
  GenThreadData* last = static_cast<GenThreadData*>(driver.getThreadData(data.numThreads - 1));
  EXPECT_EQ(last->getThreadIndex(), data.numThreads - 1);
  driver.endSequence();
}

// A renderer may begin again before it ends (a nested open); the new thread data replace the old.
TEST_F(BeginSequenceTest, SequenceBegunAgainReplacesItsThreadData) {
  driver.beginSequence(data);
  // A stepped counter marks the first thread data: the allocator may put a new one at its address.
  driver.getThreadData(0)->stepCounter1();
  // The second begin asks for 2 threads instead of 3, so the records must follow the new count,
  // and thread 0 must read the counter value of a record that was never stepped.
  data.numThreads = 2;
  driver.beginSequence(data);
  GenThreadData* last = static_cast<GenThreadData*>(driver.getThreadData(1));
  EXPECT_EQ(last->getThreadIndex(), 1);
  EXPECT_EQ(driver.getThreadData(0)->getOddCounter1(), 1);
  driver.endSequence();
  // Two begins are followed by two ends, and the second end still reports 1.
  EXPECT_EQ(driver.endSequence(), 1);
}

TEST_F(BeginSequenceTest, MaterialEditorRenderLeavesTheHostAlone) {
  data.mtlEditRender = 1;
  driver.beginSequence(data);
  EXPECT_EQ(preRender.calls, 0);
  EXPECT_FALSE(GetCOREInterface()->GetXRefsEnabled());
  EXPECT_EQ(driver.inMtlEdit, 1);
  driver.endSequence();
  EXPECT_EQ(broadcastsOf(NOTIFY_POST_RENDER), 0);
  // Neither the begin nor the end may log a word about X-Refs, as neither switches them.
  for (const TestProgress::Line& line : progress.lines) EXPECT_EQ(line.text.find("X-Refs"), std::string::npos);
}

// The driver turns X-Refs off at the end only if it turned them on itself; here they were on
// beforehand, so they stay on and no line is logged.
TEST_F(BeginSequenceTest, XRefsThatWereOnStayOnQuietly) {
  GetCOREInterface()->SetXRefsEnabled(TRUE);
  driver.beginSequence(data);
  driver.endSequence();
  EXPECT_TRUE(GetCOREInterface()->GetXRefsEnabled());
  for (const TestProgress::Line& line : progress.lines) EXPECT_EQ(line.text.find("X-Refs"), std::string::npos);
}

// The log object passes the first exception of a render on; the sequence still goes on.
TEST_F(BeginSequenceTest, FailingPreRenderHandlerIsReportedAndTheSequenceGoesOn) {
  throwInPreRender = true;
  EXPECT_EQ(driver.beginSequence(data), 1);
  // The exception is reported once under the name of the step it came from, and the last log line
  // shows that the remaining steps of the begin still ran.
  EXPECT_EQ(progress.reports, std::vector<std::string>({"Broadcasting NOTIFY_PRE_RENDER"}));
  ASSERT_FALSE(progress.lines.empty());
  EXPECT_EQ(progress.lines.back().text, "beginSequence() done.\r\n");
  driver.endSequence();
}

TEST_F(BeginSequenceTest, BakeRenderFindsTheInstanceOfTheBakedNode) {
  HostScene scene;
  scene.CreateObjectNode(new NativeObject("Other"), "other");
  INode* baked = scene.CreateObjectNode(new NativeObject("Baked"), "baked");
  data.sceneRoot = scene.GetRootNode();
  driver.beginSequence(data);
  // Kept from the ordinary render to compare with the bake render below, which must use another
  // camera sampler.
  KUtils::KeloCameraSampler* animated = data.cameraSampler;
  EXPECT_EQ(driver.getBakeInstance(), nullptr);
  driver.endSequence();

  data.bakeNode = baked;
  driver.beginSequence(data);
  // The count is asserted first because the next line reads index 1. The baked node was created
  // second and the instances follow the order of the nodes, so its instance is the second one.
  ASSERT_EQ(driver.renderInstances.count, 2);
  EXPECT_EQ(driver.getBakeInstance(), driver.renderInstances[1]);
  EXPECT_EQ(driver.getBakeInstance()->GetINode(), baked);
  EXPECT_NE(data.cameraSampler, animated);
  driver.endSequence();
  // The bake instance does not outlive its sequence, even though data.bakeNode is still set.
  EXPECT_EQ(driver.getBakeInstance(), nullptr);
}

// A node whose object is neither geometry nor a shape gets no render object, so no instance.
TEST_F(BeginSequenceTest, BakedNodeWithoutInstanceLeavesNoBakeInstance) {
  HostScene scene;
  scene.CreateObjectNode(new NativeObject("Other"), "other");
  data.bakeNode = scene.CreateObjectNode(new CameraObject, "baked");
  data.sceneRoot = scene.GetRootNode();
  driver.beginSequence(data);
  // The single instance belongs to the other node; it must not be handed out in place of the
  // missing one for the baked node.
  EXPECT_EQ(driver.renderInstances.count, 1);
  EXPECT_EQ(driver.getBakeInstance(), nullptr);
  driver.endSequence();
}

}  // namespace
}  // namespace drivertest
