/*
 * Tests the render driver through the faces it shows to the host and to materials: global render
 * context, time and screen mapping, progress functions, light sampling interfaces, render channels
 * and the start state of camera rays. Some tests open and close a sequence by hand, with frames
 * nested inside it; others need no sequence or build on DriverFixture. The channel tests put stub
 * channels into the sequence data, start a new frame so that the driver looks up their indices,
 * and then read back what it wrote into a fragment bound to the same channel list.
 */
#include "driver/kelo.h"

#include "driver/genthreaddata.h"
#include "drivertestdoubles.h"
#include "host/filterkernel.h"
#include "raycast/statictriangle.h"
#include "sobrane/shadefragment.h"
#include "winhooks.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace drivertest {
namespace {

using KUtils::Vector;

// A kernel of a fixed size and nothing else.
class TestKernel : public FilterKernel {
public:
  TestKernel(double x, double y) : x(x), y(y) {}
  void GetKernelSz(double& sizeX, double& sizeY) override {
    sizeX = x;
    sizeY = y;
  }
  double KernelFn(double, double) override { return 0.0; }
  long KernelSupport() override { return 0; }
  long KernelSupportY() override { return 0; }
  bool Is2DKernel() override { return false; }
  bool IsVariableSz() override { return false; }
  void SetKernelSz(double, double) override {}
  bool IsNormalized() override { return false; }
  bool HasNegativeLobes() override { return false; }
  const char* GetDefaultComment() override { return ""; }
  long GetNFilterParams() override { return 0; }
  const char* GetFilterParamName(long) override { return ""; }
  double GetFilterParamMax(long) override { return 0.0; }
  double GetFilterParam(long) override { return 0.0; }
  void SetFilterParam(long, double) override {}

private:
  double x, y;
};

TEST(Kelo, GlobalDriverIsTheRenderGlobalContextOfTheRunningSequence) {
  Kelo* driver = getRenderDriver();
  // Each call returns the same driver, so this test has to end its sequence and leave the driver
  // as later tests expect it.
  ASSERT_EQ(driver, getRenderDriver());
  TestProgress progress;
  TestKernel kernel(1.5, 2.0);
  TestInstance first, second;
  KUtils::SequenceData data;
  data.progress = &progress;
  data.numThreads = 1;
  data.filterKernel = &kernel;
  KUtils::FrameData frame;
  EXPECT_EQ(driver->isInSequence(), 0);
  // The driver goes on reading this structure while the sequence runs, so data and what it points
  // to must live until endSequence.
  driver->beginSequence(data);
  EXPECT_EQ(driver->isInSequence(), 1);
  // The scene scan fills the table; instances that no render object made are taken out again
  // before the sequence ends.
  driver->renderInstances.append(&first);
  driver->renderInstances.append(&second);
  driver->beginFrame(frame);

  RenderGlobalContext* global = driver;
  EXPECT_EQ(global->GetAAFilterKernel(), &kernel);
  // The kernel measures 1.5 by 2.0 and the driver answers with 2.0.
  EXPECT_EQ(global->GetAAFilterSize(), 2.0f);
  EXPECT_EQ(global->NumRenderInstances(), 2);
  EXPECT_EQ(global->GetRenderInstance(1), &second);
  // The address is that of the caller's own frame, so the frame must stay alive until endFrame.
  EXPECT_EQ(global->GetViewParams(), &frame.viewParams);
  // With no environment set up, the answer is opaque black rather than an empty colour.
  AColor environment = global->EvalGlobalEnvironMap(Point3(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(environment.a, 1.0f);
  EXPECT_EQ(environment.r, 0.0f);
  // Index 0 is the one valid index here, since the sequence was begun with a single thread.
  RayContext* context = static_cast<GenThreadData*>(driver->getThreadData(0))->newContext();
  EXPECT_EQ(context->globContext, global);
  context->releaseContext();

  // Changed while the frame is open: the driver looks at the kernel anew on each query, and a
  // missing kernel has size 0.
  data.filterKernel = nullptr;
  EXPECT_EQ(global->GetAAFilterSize(), 0.0f);
  driver->endFrame();
  driver->renderInstances.setCount(0);
  driver->endSequence();
  EXPECT_EQ(driver->isInSequence(), 0);
  EXPECT_EQ(global->NumRenderInstances(), 0);
  // The view belongs to a frame, so none is offered after the end.
  EXPECT_EQ(global->GetViewParams(), nullptr);
}

TEST(Kelo, ConstructionPrintsTheSizesOfTheRayServersTriangleRecords) {
  // The debug output gathers text from earlier tests too; only what is added from here on is
  // searched.
  const size_t before = kwin32::hooks::debugOutput().size();
  Kelo driver;
  const std::string printed = kwin32::hooks::debugOutput().substr(before);
  EXPECT_NE(printed.find("sizeof(StaticTriangle)=" + std::to_string(sizeof(StaticTriangle)) + "\n"), std::string::npos);
  EXPECT_NE(printed.find("sizeof(StaticIndexedTriangle)=4\n"), std::string::npos);
  EXPECT_EQ(driver.isInSequence(), 0);
}

// A frame is 160 ticks long, so 320 ticks make 2 frames.
TEST(Kelo, TicksPerFrameConvertTimeToFrames) { EXPECT_EQ(getRenderDriver()->getTimeInFrames(320.0), 2.0); }

struct ProjectionCase {
  const char* name;
  int projType;
  Point3 camera;
  Point2 expected;
};

class ProjectionTest : public ::testing::TestWithParam<ProjectionCase> {};

TEST_P(ProjectionTest, CameraPointToImage) {
  Kelo driver;
  // The projection fields are set by hand; the mapping reads only them, so no sequence or frame
  // has to be running.
  driver.projType = GetParam().projType;
  driver.xscale = -32.0f;
  driver.yscale = 32.0f;
  driver.xc = 32.0f;
  driver.yc = 24.0f;
  Point2 screen = driver.mapCameraToScreen(GetParam().camera);
  EXPECT_FLOAT_EQ(screen.x, GetParam().expected.x);
  EXPECT_FLOAT_EQ(screen.y, GetParam().expected.y);
}

// Perspective adds scale * coordinate / z to the centre: 32 + -32 * 1 / -4 = 40 and 24 + 32 * 2 /
// -4 = 8. At depth zero the expected values are those of a divisor of 1e-6: 32 - 32 = 0 and 24 -
// 32 = -8. The parallel case leaves out the division: 32 - 32 * 1 = 0 and 24 + 32 * 2 = 88.
INSTANTIATE_TEST_SUITE_P(
    Projections, ProjectionTest,
    ::testing::Values(ProjectionCase{"Perspective", PROJ_PERSPECTIVE, Point3(1.0f, 2.0f, -4.0f), Point2(40.0f, 8.0f)},
                      ProjectionCase{"PerspectiveAtDepthZero", PROJ_PERSPECTIVE, Point3(1e-6f, -1e-6f, 0.0f),
                                     Point2(0.0f, -8.0f)},
                      ProjectionCase{"Parallel", PROJ_PARALLEL, Point3(1.0f, 2.0f, -4.0f), Point2(0.0f, 88.0f)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Kelo, ProgressFunctionsWorkOnTheSequenceProgress) {
  Kelo driver;
  // Before a sequence there is no progress object to ask, and the answer is 0, not aborted.
  EXPECT_EQ(driver.dispatchFunction(DriverProgressInterface::getAbortStateFn, 0, 0, nullptr), 0);
  TestProgress progress;
  KUtils::SequenceData data;
  data.progress = &progress;
  data.numThreads = 1;
  data.mtlEditRender = 1;
  driver.beginSequence(data);
  progress.abortFlag = 1;
  // Drops what beginSequence itself reported, so the next check sees the calls of one function
  // alone.
  progress.calls.clear();
  // The total is set before the position, and the abort state is asked last and returned, here 1
  // because of the flag set above.
  EXPECT_EQ(driver.dispatchFunction(DriverProgressInterface::reportProgressFn, 5, 10, nullptr), 1);
  EXPECT_EQ(progress.calls, std::vector<std::string>({"total 10", "progress 5", "abort"}));
  EXPECT_EQ(driver.dispatchFunction(DriverProgressInterface::setProgressTitleFn, 0, 0, "Baking"), 0);
  EXPECT_EQ(progress.calls.back(), "title Baking");
  // An identifier that matches no function gives -1, which differs from the 0 and 1 of the abort
  // state.
  EXPECT_EQ(driver.dispatchFunction(3, 0, 0, nullptr), -1);
  driver.endSequence();
}

TEST(Kelo, LightHelperAnswersExactlyItsThreeInterfaces) {
  Kelo driver;
  TestProgress progress;
  KUtils::SequenceData data;
  data.progress = &progress;
  data.numThreads = 1;
  data.mtlEditRender = 1;
  driver.beginSequence(data);
  // The driver writes this pointer into the caller's data in beginSequence, so it can only be read
  // after that call.
  InterfaceHolder* lights = data.lightSampling;
  for (uint64_t id : {0xffff1000u, 0xffff1001u, 0xffff1002u}) {
    OwnedInterface* found = lights->findInterface(id);
    ASSERT_NE(found, nullptr) << id;
    EXPECT_EQ(found->getID(), id);
    EXPECT_EQ(found->getOwner(), lights);
  }
  // The low 32 bits equal the first valid identifier; only a comparison of all 64 bits turns it
  // down.
  EXPECT_EQ(lights->findInterface(0x1ffff1000ull), nullptr);
  EXPECT_EQ(lights->findInterface(0xffff1003u), nullptr);
  driver.endSequence();
}

class RenderChannelTest : public DriverFixture {
protected:
  // Channels as the frame lists them; the driver finds them at the next frame begin.
  void useChannels(std::vector<StubChannel*> list) {
    // The list is replaced, not extended. The frame is then restarted because the driver looks up
    // its channel indices at frame begin, and the layout is built from the same list so that both
    // number the channels alike.
    data.renderChannels.channels.freeMem();
    for (StubChannel* channel : list) data.renderChannels.channels.append(channel);
    driver->endFrame();
    driver->beginFrame(frame);
    layout.init(data.renderChannels.channels);
    values.assign(static_cast<size_t>(layout.getBlockSize()), 0);
    // The fragment writes into the vector's memory, so each resize needs a new bind. The zero fill
    // above lets tests tell an untouched channel.
    fragment.bind(&layout, values.data());
    context->channels = &fragment;
  }
  template <class T>
  T read(int channelId) {
    T value{};
    fragment.getChannelValue(layout.findIndex(channelId), &value);
    return value;
  }

  KUtils::ChannelLayout layout;
  std::vector<unsigned char> values;
  KUtils::ShadeFragment fragment;
};

TEST_F(RenderChannelTest, LaterChannelOfAnIdentifierWinsAndMissingOnesAreMinusOne) {
  StubChannel velocityA(113, KUtils::channelTypeVector), colour(126, KUtils::channelTypeColor),
      velocityB(113, KUtils::channelTypeVector);
  useChannels({&velocityA, &colour, &velocityB});
  // Identifier 113 stands at positions 0 and 2, and the later one is returned.
  EXPECT_EQ(driver->getRenderChannelIndex(113), 2);
  EXPECT_EQ(driver->getRenderChannelIndex(126), 1);
  EXPECT_EQ(driver->getRenderChannelIndex(9199), -1);
  // Every frame looks again.
  useChannels({&colour});
  EXPECT_EQ(driver->getRenderChannelIndex(113), -1);
  EXPECT_EQ(driver->getRenderChannelIndex(126), 0);
}

struct Rgb {
  float r, g, b;
};

class DefaultChannelTest : public RenderChannelTest {
protected:
  void SetUp() override {
    RenderChannelTest::SetUp();
    useChannels({&materialColor, &materialTransparency, &materialId, &unclamped, &mtlId, &zDepth, &subPixel,
                 &nodeId, &objectId, &wire, &uv});
    context->resultColor = KUtils::Color(0.2f, 0.4f, 0.6f);
    // Blue lies above 1 on purpose: it shows which channels keep the value as it is and which
    // clamp.
    context->resultTransparency = KUtils::Color(0.25f, 0.5f, 1.5f);
    context->out.gbufId = 11;
    context->hitFound = 1;
    // The distance does not match the point below, so a depth taken from the distance would not
    // give the value the test expects.
    context->hit.distance = 2.0;
    context->hit.point = Vector(0.0f, 0.0f, -5.0f);
    context->ray = KUtils::Ray(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, -1.0f));
    instance.gbufferID = 21;
    instance.wireColor = Color(1.0f, 0.5f, 0.2f);
    shadeData.uvw = Vector(0.25f, 0.5f, 0.0f);
    context->hit.shadeData = &shadeData;
  }

  StubChannel materialColor{9195, KUtils::channelTypeColor}, materialTransparency{9196, KUtils::channelTypeColor},
      materialId{9194, KUtils::channelTypeId}, unclamped{9198, KUtils::channelTypeColor},
      mtlId{115, KUtils::channelTypeId}, zDepth{117, KUtils::channelTypeFloat},
      subPixel{9202, KUtils::channelTypeColor}, nodeId{9193, KUtils::channelTypeId},
      objectId{116, KUtils::channelTypeId}, wire{127, KUtils::channelTypeColor},
      uv{9203, KUtils::channelTypeTwoFloats};
  TestInstance instance;
  TestShadeData shadeData;
};

// Each source has its own number, 11 for the material's identifier and 21 for the node's, so a
// mix-up between the channels shows.
TEST_F(DefaultChannelTest, HitOnAnInstanceWritesEveryDefaultChannel) {
  context->currentInstance = &instance;
  driver->setDefaultRenderChannels(*context);
  EXPECT_EQ(fragment.weight, 1.0f);
  EXPECT_EQ(read<Rgb>(9195).b, 0.6f);
  EXPECT_EQ(read<Rgb>(9196).g, 0.5f);
  EXPECT_EQ(read<int>(9194), 11);
  EXPECT_EQ(read<Rgb>(9198).r, 0.2f);
  EXPECT_EQ(read<int>(115), 11);
  // The core's depth: the hit's z in the frame's camera space.
  EXPECT_EQ(read<float>(117), cameraPoint(Point3(0.0f, 0.0f, -5.0f)).z);
  // The sub-pixel weight is the fragment's material transparency.
  EXPECT_EQ(read<Rgb>(9202).b, 1.5f);
  EXPECT_EQ(read<int>(9193), 21);
  EXPECT_EQ(read<int>(116), 21);
  // The wire colour is scaled by what the transparency leaves over: 1 * (1 - 0.25) = 0.75 and 0.5
  // * (1 - 0.5) = 0.25. Blue would be 0.2 * (1 - 1.5) = -0.1 and is held at 0.
  Rgb wireValue = read<Rgb>(127);
  EXPECT_FLOAT_EQ(wireValue.r, 0.75f);
  EXPECT_FLOAT_EQ(wireValue.g, 0.25f);
  EXPECT_FLOAT_EQ(wireValue.b, 0.0f);
  float uvValue[2] = {};
  fragment.getChannelValue(layout.findIndex(9203), uvValue);
  EXPECT_EQ(uvValue[0], 0.25f);
  EXPECT_EQ(uvValue[1], 0.5f);
}

TEST_F(DefaultChannelTest, MissWritesOnlyTheSampleChannels) {
  context->hitFound = 0;
  int sentinel = -7;
  // Written beforehand because an untouched channel would otherwise read 0, which could pass for a
  // written identifier.
  for (int id : {9193, 116}) fragment.writeById(id, &sentinel);
  driver->setDefaultRenderChannels(*context);
  EXPECT_EQ(read<Rgb>(9195).r, 0.2f);
  // Without a hit the depth is a very large negative number, farther than real geometry, as camera
  // space looks down negative z.
  EXPECT_EQ(read<float>(117), -1e30f);
  EXPECT_EQ(read<int>(9193), -7);
  EXPECT_EQ(read<int>(116), -7);
  EXPECT_EQ(read<Rgb>(127).r, 0.0f);
}

TEST_F(DefaultChannelTest, SubPixelWeightIsWhiteWithoutATransparencyChannel) {
  // The context still holds its transparency; what is gone is the channel, and the weight is taken
  // from there.
  useChannels({&materialColor, &subPixel});
  driver->setDefaultRenderChannels(*context);
  Rgb weight = read<Rgb>(9202);
  EXPECT_EQ(weight.r, 1.0f);
  EXPECT_EQ(weight.b, 1.0f);
}

TEST_F(DefaultChannelTest, SampleWithoutChannelSetIsLeftAlone) {
  context->channels = nullptr;
  // The instance is set so that the missing channel set is the only reason for node channel 9193
  // to stay 0.
  context->currentInstance = &instance;
  driver->setDefaultRenderChannels(*context);
  EXPECT_EQ(read<int>(9193), 0);
}

class TraceScreenRayTest : public DriverFixture {};

// A camera ray starts from a clean host state: exactly the output's elements are cleared, and an
// environment override of the previous ray goes whatever its priority.
TEST_F(TraceScreenRayTest, CameraRayStartsFromACleanHostState) {
  ConstantMap map(AColor(1.0f, 0.0f, 0.0f));
  context->clear(0, KUtils::rayFlagCamera, nullptr, 0);
  // No priority is higher than INT_MAX, so the override cannot be displaced by a stronger one and
  // has to be removed outright.
  context->setEnvironmentOverride(&map, INT_MAX, false);
  context->out.nElements = 3;
  // Fills one element more than the output declares; the fourth must keep its 1 to show that the
  // clearing stops at nElements.
  for (int i = 0; i < 4; i++) context->out.elementVals[i] = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  // From here on each field gets a value that differs from its start state, so a field the driver
  // forgot to reset would fail below.
  context->mode = SCMODE_SHADOW;
  context->rayLevel = 4;
  context->mtlNum = 2;
  context->out.gbufId = 9;
  context->out.ior = 2.0f;
  context->globContext = nullptr;
  driver->traceScreenRay(32.0, 24.0, 0.5, 0.0, *context);
  for (int i = 0; i < 3; i++) EXPECT_EQ(context->out.elementVals[i].r, 0.0f) << i;
  EXPECT_EQ(context->out.elementVals[3].r, 1.0f);
  int priority = 0;
  EXPECT_EQ(context->getEnvironmentOverride(&priority), nullptr);
  // INT_MIN means that no override is set, so a new one can win at a priority above it.
  EXPECT_EQ(priority, INT_MIN);
  EXPECT_EQ(context->mode, SCMODE_NORMAL);
  EXPECT_EQ(context->rayLevel, 0);
  EXPECT_EQ(context->mtlNum, 0);
  EXPECT_EQ(context->out.gbufId, 0);
  EXPECT_EQ(context->out.ior, 1.0f);
  EXPECT_EQ(context->ambientLight, Color(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(context->globContext, static_cast<RenderGlobalContext*>(driver.get()));
  // The core then traced the sample.
  EXPECT_EQ(context->sampleX, 32.0);
  EXPECT_EQ(context->hitFound, 0);
}

}  // namespace
}  // namespace drivertest
