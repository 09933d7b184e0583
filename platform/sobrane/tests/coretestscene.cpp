/*
 * Renders one sphere through doubles that write the frame's calls into a shared event log.
 * SphereScene connects them through the sequence data and begins the sequence; renderFrame then
 * drives a frame, in which prepareFrame hands the geometry to the ray server. The sphere answers
 * rays, its shader turns normals into colours, and the callback copies finished regions into one
 * image. sphereNormalAt works out the visible normal on its own, without the renderer, which gives
 * an expected value for a pixel.
 */
#include "coretestscene.h"

#include <algorithm>
#include <cmath>

#include "raycast/rayserver.h"
#include "sobrane/box.h"
#include "sobrane/kelocontext.h"
#include "sobrane/raycastrecord.h"
#include "sobrane/regionsequence.h"

namespace coretest {

void EventLog::add(const std::string& event) {
  std::lock_guard<std::mutex> guard(lock);
  list.push_back(event);
}

std::vector<std::string> EventLog::events() {
  std::lock_guard<std::mutex> guard(lock);
  return list;
}

int EventLog::first(const std::string& event) {
  std::lock_guard<std::mutex> guard(lock);
  auto it = std::find(list.begin(), list.end(), event);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

int EventLog::last(const std::string& event) {
  std::lock_guard<std::mutex> guard(lock);
  auto it = std::find(list.rbegin(), list.rend(), event);
  // Converts a reverse position to a forward index: with three events and the match at index 1,
  // list.rend() - it is 2, and taking off 1 gives 1.
  return it == list.rend() ? -1 : static_cast<int>(list.rend() - it) - 1;
}

int EventLog::count(const std::string& event) {
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<int>(std::count(list.begin(), list.end(), event));
}

namespace {

void setOpaque(KeloContext& context, const Color& colour) {
  context.resultColor = colour;
  context.resultTransparency = Color(0.0f, 0.0f, 0.0f);
  context.resultAlpha = Color(1.0f, 1.0f, 1.0f);
  context.resultAlphaTransparency = Color(0.0f, 0.0f, 0.0f);
}

}  // namespace

void NormalShader::shade(KeloContext& context) {
  // The hook runs before the normal is read, so a normal it changes is the one shaded, while
  // result colours it sets are overwritten.
  if (onShade) onShade(context);
  const Vector& n = context.hit.normal;
  // Maps components from -1..1 to 0..1: the normal (0, 0, 1) becomes (0.5, 0.5, 1).
  setOpaque(context, Color(n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f));
}

void ConstantShader::shade(KeloContext& context) { setOpaque(context, colour); }

int Sphere::intersect(RaycastRecord* rc) {
  Vector o = rc->origin - centre;
  const Vector& d = rc->direction;
  double a = d * d, b = 2.0 * (o * d), c = o * o - radius * radius;
  double discriminant = b * b - 4.0 * a * c;
  if (discriminant < 0.0) return 0;
  double root = std::sqrt(discriminant);
  // The nearer root is tried first; the farther one counts when the nearer falls outside the
  // segment, as for a ray starting inside the sphere. From (0, 0, 5) along (0, 0, -1) with radius
  // 1 at the origin, a = 1, b = -10 and c = 24, so the roots are 4 and 6. A hit already recorded
  // at a smaller distance is left alone.
  for (double t : {(-b - root) / (2.0 * a), (-b + root) / (2.0 * a)}) {
    if (t > rc->segmentStart && t < rc->segmentEnd && t < rc->hit.distance) {
      rc->hit.distance = t;
      rc->hit.primitive = this;
      rc->hit.id = id;
      rc->hit.bary[0] = rc->hit.bary[1] = rc->hit.bary[2] = 0.0f;
      return 1;
    }
  }
  return 0;
}

// The result is not normalised: its length is the radius, so it is a unit vector only for a unit
// sphere. It relies on the distance that intersect stored.
Vector* Sphere::getGNormal(Vector* out, RaycastRecord* rc) {
  *out = rc->origin + rc->direction * static_cast<float>(rc->hit.distance) - centre;
  return out;
}

void Sphere::getSurfaceInfo(RaycastRecord*, IntersectionData* out) { out->surfaceShader = shader; }

void Sphere::getBBox(Box& out) {
  out = Box(centre - Vector(radius, radius, radius), centre + Vector(radius, radius, radius));
}

RecordingRayServer::RecordingRayServer(EventLog& log) : log(log), inner(newRayServer()) {}

int RecordingRayServer::build(int threads, DynamicGeometryManager* manager, ProgressCallback* progress,
                              ThreadManager* pool) {
  // Logged before the call is forwarded, so the event is there even if the inner build throws.
  log.add("build");
  lastBuildThreads = threads;
  return inner->build(threads, manager, progress, pool);
}

int RecordingRayServer::freeFrameData() {
  log.add("freeFrameData");
  return inner->freeFrameData();
}

void RecordingRayServer::freeAll() {
  log.add("freeAll");
  inner->freeAll();
}

void RecordingRayServer::setParams(const RayCasterParams& params) {
  log.add("setParams");
  lastParams = params;
  inner->setParams(params);
}

void RecordingSink::setRect(const SequenceRegion& region) {
  // rect belongs to this sink alone; the lock is for the owner's map, which all its sinks share.
  rect = region;
  std::lock_guard<std::mutex> guard(owner.lock);
  owner.sinkRects[{region.x0, region.y0}]++;
}

void RecordingSink::addPixel(int, int, const ShadeFragment*) {
  std::lock_guard<std::mutex> guard(owner.lock);
  owner.pixelsAdded++;
}

RenderCallback* RecordingCallback::init(KeloRenderer*) {
  log.add("init");
  return this;
}

void RecordingCallback::beginImage(KeloImageData* image) {
  log.add("beginImage");
  width = image->width;
  height = image->height;
  // A pixel that no region has written keeps -1. Only the pixels start afresh here: regionsDone,
  // sinkRects and pixelsAdded go on counting across images.
  pixels.assign(static_cast<size_t>(width) * height, AColor(-1.0f, -1.0f, -1.0f, -1.0f));
}

RegionSink* RecordingCallback::newRegionSink(int) {
  log.add("newRegionSink");
  return new RecordingSink(*this);
}

void RecordingCallback::deleteRegionSink(RegionSink* sink) {
  log.add("deleteRegionSink");
  delete sink;
}

void RecordingCallback::regionDone(RegionImage* region, int) {
  int done;
  {
    std::lock_guard<std::mutex> guard(lock);
    for (int y = region->y0; y < region->y1; y++)
      for (int x = region->x0; x < region->x1; x++) pixels[static_cast<size_t>(y) * width + x] = region->getColor(x, y);
    regionsDone[{region->x0, region->y0}]++;
    done = 0;
    // Sums the counts rather than the entries, so a region delivered twice adds 2.
    for (const auto& entry : regionsDone) done += entry.second;
  }
  log.add("regionDone");
  // Called after the lock is released, so the hook may lock the callback's mutex itself. With
  // several threads, the numbers can therefore reach it out of order.
  if (onRegionDone) onRegionDone(done);
}

int TestRenderer::beginSequence(KeloSequenceData& data) {
  // Drops the last sequence's pools with their contexts, so none may still be in use. The new ones
  // are in place before the base class begins, one for each thread index.
  threadData.clear();
  for (int i = 0; i < data.numThreads; i++) threadData.push_back(std::make_unique<PoolThreadData>(this));
  return KeloRenderer::beginSequence(data);
}

void TestRenderer::shadeAtmosphere(KeloContext& context) {
  context.resultColor = Color(0.0f, 0.0f, 0.0f);
  context.resultTransparency = Color(1.0f, 1.0f, 1.0f);
  context.resultAlpha = Color(0.0f, 0.0f, 0.0f);
  context.resultAlphaTransparency = Color(1.0f, 1.0f, 1.0f);
}

void TestRenderer::shadeBackground(KeloContext& context) {
  context.resultColor = background;
  // The background gives a colour but stays fully transparent with zero alpha, unlike a shaded
  // hit.
  context.resultTransparency = Color(1.0f, 1.0f, 1.0f);
  context.resultAlpha = Color(0.0f, 0.0f, 0.0f);
  context.resultAlphaTransparency = Color(1.0f, 1.0f, 1.0f);
}

void TestRenderer::prepareFrame() {
  log.add("prepareFrame");
  if (throwInPrepare) throw std::runtime_error("scene update failed");
  if (scene) scene(*getSequenceData()->rayServer);
}

void TestRenderer::traceScreenRay(double x, double y, double a, double b, KeloContext& context) {
  if (onScreenRay) onScreenRay(x, y);
  KeloRenderer::traceScreenRay(x, y, a, b, context);
}

int TestRenderer::contextsOut() const {
  int out = 0;
  for (const auto& pool : threadData) out += pool->contextsOut();
  return out;
}

bool sphereNormalAt(double x, double y, int size, Vector& normal) {
  // Width of one pixel on a plane at distance 1: for size 64, 0.3 / 32 = 0.009375.
  double k = tanHalfFov / (0.5 * size);
  // y is negated because image rows run downwards while the camera's y axis points up. The
  // direction is not normalised, which only rescales t.
  double dx = (x - 0.5 * size) * k, dy = -(y - 0.5 * size) * k, dz = -1.0;
  double oz = cameraDistance;
  double a = dx * dx + dy * dy + dz * dz, b = 2.0 * oz * dz, c = oz * oz - 1.0;
  double discriminant = b * b - 4.0 * a * c;
  if (discriminant < 0.0) return false;
  double t = (-b - std::sqrt(discriminant)) / (2.0 * a);
  // On a unit sphere at the origin the hit point is itself the normal. At the centre of the image
  // t is 4, which gives (0, 0, 1).
  normal = Vector(static_cast<float>(t * dx), static_cast<float>(t * dy), static_cast<float>(oz + t * dz));
  return true;
}

SphereScene::SphereScene(int threads, int size) {
  data.progress = &progress;
  data.threadManager = &pool;
  data.regionDoneCallback = &callback;
  data.regionSequence = &order;
  data.rayServer = &rayServer;
  data.numThreads = threads;
  data.params.fixedRate_subdivs = 2;
  data.params.system_region_x = data.params.system_region_y = 16;
  data.params.system_raycaster_maxLevels = 40;
  data.params.system_raycaster_faceLevelCoeff = 2.0f;
  data.params.options_transpCutoff = 0.001f;
  frame.imageWidth = frame.imageHeight = size;
  // Must use the same tanHalfFov as sphereNormalAt, or its normals no longer match the rendered
  // pixels.
  frame.fov = 2.0f * std::atan(tanHalfFov);
  frame.cameraToWorld = Transform(Matrix(1), Vector(0.0f, 0.0f, cameraDistance));
  frame.worldToCamera = frame.cameraToWorld.inverse();
  renderer.scene = [this](RayServerInterface& server) { server.addOutsideGenerator(&sphere, nullptr, server.newId()); };
  // Comes last because beginSequence reads the data filled in above, such as numThreads.
  renderer.beginSequence(data);
}

// The sequence data points at members of this object; the destructor body runs before they are
// destroyed, so the sequence ends while they still exist.
SphereScene::~SphereScene() { renderer.endSequence(); }

KeloImageData SphereScene::renderFrame(int* result) {
  KeloImageData image;
  renderer.beginFrame(frame);
  int answer = renderer.renderImage(image);
  renderer.endFrame();
  if (result) *result = answer;
  return image;
}

}  // namespace coretest
