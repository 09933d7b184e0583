// A tiny driver for the core's tests: one sphere shaded by its normal, seen by a camera on the
// z axis, with every call of the frame recorded in order.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "coretestdoubles.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/keloframedata.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/raycaster.h"
#include "sobrane/rendercallback.h"

namespace coretest {

class EventLog {
public:
  void add(const std::string& event);
  std::vector<std::string> events();
  // Position of the first event with that name, -1 when it never came.
  int first(const std::string& event);
  int last(const std::string& event);
  int count(const std::string& event);

private:
  std::mutex lock;
  std::vector<std::string> list;
};

// Shades a hit by its normal, n * 0.5 + 0.5, opaque; onShade runs first when set.
class NormalShader : public SurfaceShader {
public:
  std::function<void(KeloContext&)> onShade;
  void shade(KeloContext& context) override;
  const char* getName() override { return "normal"; }
};

// One opaque colour.
class ConstantShader : public SurfaceShader {
public:
  explicit ConstantShader(const Color& colour) : colour(colour) {}
  void shade(KeloContext& context) override;
  const char* getName() override { return "constant"; }

private:
  Color colour;
};

class Sphere : public GeometryGenerator {
public:
  Sphere(const Vector& centre, float radius, SurfaceShader* shader) : centre(centre), radius(radius), shader(shader) {}
  int intersect(RaycastRecord* rc) override;
  Vector* getGNormal(Vector* out, RaycastRecord* rc) override;
  void getSurfaceInfo(RaycastRecord* rc, IntersectionData* out) override;
  void getBBox(Box& out) override;

private:
  Vector centre;
  float radius;
  SurfaceShader* shader;
};

// The owner of raw triangles: gives their hits a shader.
class ShadedOwner : public GeometryGenerator {
public:
  explicit ShadedOwner(SurfaceShader* shader) : shader(shader) {}
  void getSurfaceInfo(RaycastRecord*, IntersectionData* out) override { out->surfaceShader = shader; }

private:
  SurfaceShader* shader;
};

// The renderer's ray server with its frame calls recorded.
class RecordingRayServer : public RayServerInterface {
public:
  explicit RecordingRayServer(EventLog& log);
  int addStaticTriangle(GeometryGenerator* owner, int id, const float corners[9]) override {
    return inner->addStaticTriangle(owner, id, corners);
  }
  int addStaticTriangles(GeometryGenerator* owner, int firstId, int count, const TriangleSource& source,
                         ThreadManager* threads) override {
    return inner->addStaticTriangles(owner, firstId, count, source, threads);
  }
  int addMovingTriangle(GeometryGenerator* owner, int id, const float start[9], const float end[9], float t0,
                        float t1) override {
    return inner->addMovingTriangle(owner, id, start, end, t0, t1);
  }
  int addOutsideGenerator(GeometryGenerator* g, GeometryGenerator* owner, int id) override {
    return inner->addOutsideGenerator(g, owner, id);
  }
  int addStaticGenerator(GeometryGenerator* g, GeometryGenerator* owner, int id) override {
    return inner->addStaticGenerator(g, owner, id);
  }
  int addMovingGenerator(GeometryGenerator* g, GeometryGenerator* owner, int id) override {
    return inner->addMovingGenerator(g, owner, id);
  }
  int build(int threads, DynamicGeometryManager* manager, ProgressCallback* progress, ThreadManager* pool) override;
  Box* getBBox(Box* out) override { return inner->getBBox(out); }
  int freeFrameData() override;
  void freeAll() override;
  int intersect(RaycastRecord& rc, int threadIndex, HitReceiver* receiver, double step) override {
    return inner->intersect(rc, threadIndex, receiver, step);
  }
  uint64_t getPrimitiveCount() override { return inner->getPrimitiveCount(); }
  uint64_t getRaycastCount() override { return inner->getRaycastCount(); }
  int newId() override { return inner->newId(); }
  int reserveIds(int n) override { return inner->reserveIds(n); }
  void setParams(const RayCasterParams& params) override;

  RayCasterParams lastParams{};
  int lastBuildThreads = 0;

private:
  EventLog& log;
  std::unique_ptr<RayServerInterface> inner;
};

class RecordingCallback;

class RecordingSink : public RegionSink {
public:
  explicit RecordingSink(RecordingCallback& owner) : owner(owner) {}
  int flush() override { return 0; }
  void setPass(int) override {}
  void getRect(SequenceRegion* out) override { *out = rect; }
  void setRect(const SequenceRegion& region) override;
  void addPixel(int x, int y, const ShadeFragment* fragments) override;
  void beginRow(int) override {}
  void endRow(int) override {}
  int addSamples(int, int, int, const void*, int) override { return 0; }
  int saveLayers(void*, int) override { return 0; }
  int loadLayers(const void*, int) override { return 0; }

private:
  RecordingCallback& owner;
  SequenceRegion rect{};
};

// Keeps the image and counts what reaches it per region.
class RecordingCallback : public RenderCallback {
public:
  explicit RecordingCallback(EventLog& log) : log(log) {}
  std::function<void(int)> onRegionDone;  // with the number of regions done so far

  RenderCallback* init(KeloRenderer*) override;
  void done(int) override { log.add("done"); }
  void start(int) override { log.add("start"); }
  void notify(int) override {}
  void beginImage(KeloImageData* image) override;
  void endImage(int) override { log.add("endImage"); }
  RegionSink* newRegionSink(int) override;
  void deleteRegionSink(RegionSink* sink) override;
  void regionUpdated(RegionImage*, int) override {}
  void regionDone(RegionImage* region, int) override;
  void fillRect(const Color&, const Color&, int, int, int, int) override {}
  void refreshRect(int, int, int, int) override {}
  void markRegion(const SequenceRegion&, const char*) override {}
  int query(int) override { return 0; }
  int queryValue(int) override { return 0; }

  int width = 0, height = 0;
  std::vector<AColor> pixels;
  std::map<std::pair<int, int>, int> regionsDone;  // by (x0, y0)
  std::map<std::pair<int, int>, int> sinkRects;
  int pixelsAdded = 0;
  std::mutex lock;

private:
  EventLog& log;
};

class TestRenderer : public KeloRenderer {
public:
  explicit TestRenderer(EventLog& log) : log(log) {}
  Color background{0.1f, 0.2f, 0.3f};
  std::function<void(RayServerInterface&)> scene;    // adds the frame's geometry
  std::function<void(double, double)> onScreenRay;    // sees every camera sample
  bool throwInPrepare = false;
  std::vector<std::unique_ptr<PoolThreadData>> threadData;

  int beginSequence(KeloSequenceData& data) override;
  KeloThreadData* getThreadData(int index) override { return threadData[index].get(); }
  void shadeAtmosphere(KeloContext& context) override;
  void shadeBackground(KeloContext& context) override;
  double getTimeInFrames(double ticks) override { return ticks / 160.0; }
  void enterRendering() override { log.add("enterRendering"); }
  void leaveRendering() override { log.add("leaveRendering"); }
  void prepareFrame() override;
  void finishFrame() override { log.add("finishFrame"); }
  void traceScreenRay(double x, double y, double a, double b, KeloContext& context) override;

  // Contexts not given back to the pools.
  int contextsOut() const;

private:
  EventLog& log;
};

// The camera: at (0, 0, 5) looking down -z, tan(fov / 2) = 0.3 over the image width.
constexpr float cameraDistance = 5.0f;
constexpr float tanHalfFov = 0.3f;

// The sphere's unit normal seen through image position (x, y) of a size x size image; false when the
// ray misses the unit sphere at the origin.
bool sphereNormalAt(double x, double y, int size, Vector& normal);

// A unit sphere at the origin shaded by its normal, rendered through the recording doubles.
class SphereScene {
public:
  EventLog log;
  RecordingProgress progress;
  StdThreadManager pool;
  TopToBottomOrder order;
  RecordingCallback callback{log};
  RecordingRayServer rayServer{log};
  TestRenderer renderer{log};
  NormalShader shader;
  Sphere sphere{Vector(0.0f, 0.0f, 0.0f), 1.0f, &shader};
  KeloSequenceData data;
  KeloFrameData frame;

  // Fixed 2 x 2 subdivisions, 16-pixel regions; the sequence begins here and ends with the scene.
  explicit SphereScene(int threads, int size = 64);
  ~SphereScene();
  // One frame: beginFrame, renderImage, endFrame; the result of renderImage into `result`.
  KeloImageData renderFrame(int* result = nullptr);
};

}  // namespace coretest
