/*
 * Fills in the recording doubles and the fixtures that run a driver by hand. Data flows from the
 * sequence and frame settings into the driver, then into a context taken from its thread data.
 * Teardown undoes this in reverse: context, frame, sequence.
 */
#include "drivertestdoubles.h"

#include "driver/genthreaddata.h"

#include <cstdarg>
#include <cstdio>

namespace drivertest {

// Text beyond 1023 characters is cut off; the indent stored is the one in force at the call.
void TestProgress::logMessage(int, int level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  lines.push_back({level, indentLevel, text});
}

// The bare throw needs an exception in flight, so call this from a catch handler. Later reports
// are only recorded, and reports is not cleared here.
void TestProgress::reportException(int, const char* what) {
  reports.push_back(what);
  if (reports.size() == 1) throw;
}

std::vector<std::string> TestProgress::texts() const {
  std::vector<std::string> result;
  for (const Line& line : lines) result.push_back(line.text);
  return result;
}

AColor ConstantMap::EvalColor(ShadeContext& sc) {
  evaluations++;
  seen = &sc;
  seenClass = sc.ClassID();
  seenV = sc.V();
  seenP = sc.P();
  seenPObj = sc.PObj();
  seenUVW = sc.UVW(0);
  return colour;
}

KUtils::Transform worldToCameraTransform() {
  return KUtils::Transform(KUtils::Matrix(KUtils::Vector(0.0f, 1.0f, 0.0f), KUtils::Vector(-1.0f, 0.0f, 0.0f),
                                          KUtils::Vector(0.0f, 0.0f, 1.0f)),
                           KUtils::Vector(1.0f, 2.0f, 3.0f));
}

// Written out by hand to match worldToCameraTransform: world (1, 0, 0) gives (1, 3, 3).
Point3 cameraPoint(const Point3& world) { return Point3(1.0f - world.y, world.x + 2.0f, world.z + 3.0f); }

Point3 cameraVector(const Point3& world) { return Point3(-world.y, world.x, world.z); }

void DriverFixture::SetUp() {
  data.progress = &progress;
  data.numThreads = 1;
  data.timeStart = 0.0;
  data.params.options_maps = 1;
  data.params.options_filterMaps = 1;
  data.params.options_shadows = 1;
  frame.imageWidth = 64;
  frame.imageHeight = 48;
  frame.time = 321.7;
  frame.worldToCamera = worldToCameraTransform();
  frame.cameraToWorld = worldToCameraTransform().inverse();
  frame.ambient = KUtils::Color(0.1f, 0.2f, 0.3f);
  frame.envRangeNear = 5.0f;
  frame.envRangeFar = 500.0f;
  driver->beginSequence(data);
  driver->beginFrame(frame);
  context = threadData().newContext();
}

void DriverFixture::TearDown() {
  context->releaseContext();
  driver->endFrame();
  driver->endSequence();
}

// TearDown is virtual, so a derived fixture's cleanup runs too. Context pointers taken before the
// call are stale afterwards.
void DriverFixture::restart() {
  TearDown();
  driver->beginSequence(data);
  driver->beginFrame(frame);
  context = threadData().newContext();
}

// Index 0 is the one thread that SetUp asks for.
GenThreadData& DriverFixture::threadData() const { return *static_cast<GenThreadData*>(driver->getThreadData(0)); }

void RenderLightsFixture::SetUp() {
  DriverFixture::SetUp();
  ownLights = driver->renderLights.Count();
}

void RenderLightsFixture::TearDown() {
  // With 2 own lights and 5 in the list, this removes 3 from index 2, before their wrappers are
  // freed.
  driver->renderLights.Delete(ownLights, driver->renderLights.Count() - ownLights);
  for (auto& light : lights) light->freeData();
  DriverFixture::TearDown();
}

// The returned reference survives later calls, since the vector holds pointers.
KRenderLightObj& RenderLightsFixture::wrapLight(Object* light, const std::string& props, const Point3& position) {
  nodes.push_back(std::make_unique<INode>("Light"));
  INode& node = *nodes.back();
  node.SetObjectRef(light);
  node.SetNodeTM(0, TransMatrix(position));
  node.SetUserPropBuffer(props);
  lights.push_back(std::make_unique<KRenderLightObj>());
  KRenderLightObj& made = *lights.back();
  EXPECT_EQ(made.init(&node, driver.get(), -1), 1);
  made.update(0);
  return made;
}

}  // namespace drivertest
