#include "sobrane/kelorenderer.h"

#include "sobrane/bucketrenderer.h"
#include "sobrane/defaultdynamicgeometrymanager.h"
#include "sobrane/drclient.h"
#include "sobrane/renderhostlist.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/hitreceiver.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/irradiancemapowner.h"
#include "sobrane/kelocontext.h"
#include "sobrane/keloframedata.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/kelovolume.h"
#include "sobrane/lightsamplingholder.h"
#include "sobrane/progresscallback.h"
#include "sobrane/raycaster.h"
#include "sobrane/raycastrecord.h"
#include "sobrane/rendercamera.h"
#include "sobrane/shadefragment.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace KUtils {

namespace {

std::atomic<RayServerFactory> rayServerFactory{nullptr};

// Takes the nearest hit and stops. The ray server's pin on the hit's owner ends with the report,
// so the receiver pins it again for the caller, who shades the hit later.
class NearestHit : public HitReceiver {
public:
  NearestHit(DynamicGeometryManager* manager, int threadIndex) : manager(manager), threadIndex(threadIndex) {}
  GeometryGenerator* pinned = nullptr;

  int report(RaycastRecord& rc, int hit, int) override {
    if (hit && rc.heldPrimitive && manager) {
      manager->acquire(threadIndex, rc.heldPrimitive);
      pinned = rc.heldPrimitive;
    }
    return 0;
  }

private:
  DynamicGeometryManager* manager;
  int threadIndex;
};

// The on-demand geometry's limit from the settings' megabytes; none when the setting is not positive.
int64_t geometryMemoryLimit(const KeloSequenceParams& params) {
  const int megabytes = params.system_raycaster_memLimit;
  return megabytes > 0 ? static_cast<int64_t>(megabytes) << 20 : INT64_MAX;
}

Vector unitOrZero(const Vector& v) {
  float length = v.length();
  return length > 0.0f ? v / length : v;
}

}  // namespace

void setRayServerFactory(RayServerFactory factory) { rayServerFactory.store(factory); }

KeloRenderer::KeloRenderer() : buckets(new BucketRenderer(*this)) { qmcSampler.setAbort(buckets); }

KeloRenderer::~KeloRenderer() {
  delete buckets;
  delete ownRayServer;
}

KeloCameraSampler& KeloRenderer::cameraSampler() {
  return sequenceData->cameraSampler ? *sequenceData->cameraSampler : defaultCamera;
}

int KeloRenderer::beginSequence(KeloSequenceData& data) {
  // A sequence begun again before its end gives up the ray server made for the first begin.
  if (ownRayServer && data.rayServer == ownRayServer) data.rayServer = nullptr;
  delete ownRayServer;
  ownRayServer = nullptr;
  sequenceData = nullptr;
  frameData = nullptr;
  if (!data.rayServer) {
    RayServerFactory factory = rayServerFactory.load();
    // Without a ray server the frames would render without geometry: the render stops instead.
    if (!factory) {
      if (data.progress) {
        data.progress->error("Cannot begin the render: no ray server is registered with the core");
        data.progress->setAbort(1);
      }
      return 0;
    }
    ownRayServer = factory();
    data.rayServer = ownRayServer;
  }
  sequenceData = &data;
  data.qmcSampler = &qmcSampler;
  collectionPending = false;
  // The scene's camera may change the sequence's sampling settings: before anything reads them.
  if (data.renderCamera) data.renderCamera->renderBegin(this);
  cameraSampler().renderBegin(this);
  distributedClient.reset();
  if (clientStarted() && data.distributedRenderer && data.renderHosts && data.renderHosts->count > 0)
    distributedClient = std::make_unique<DistributedClient>(data, *data.distributedRenderer);
  return 1;
}

int KeloRenderer::beginFrame(KeloFrameData& frame) {
  if (!sequenceData) return 0;
  frameData = &frame;
  // The scene's camera sets the shutter interval that the camera sampler then samples.
  cameraMultiplier = Color(1.0f, 1.0f, 1.0f);
  if (RenderCamera* camera = sequenceData->renderCamera) {
    camera->frameBegin(this);
    cameraMultiplier = camera->getColorMultiplier();
  }
  cameraSampler().frameBegin(this);
  return 1;
}

int KeloRenderer::renderImage(KeloImageData& image) {
  if (!sequenceData || !frameData) return 0;
  KeloSequenceData& data = *sequenceData;
  const KeloSequenceParams& params = data.params;
  RayServerInterface* rayServer = data.rayServer;
  // The servers set their frame up while this side compiles its own.
  if (distributedClient) distributedClient->requestFrame();
  // The previous collection goes before the next begins: setParams and build overwrite its data.
  if (collectionPending) rayServer->freeAll();
  rayServer->setParams({params.system_raycaster_maxLevels, params.system_raycaster_faceLevelCoeff,
                        params.system_raycaster_minLeafSize});
  collectionPending = true;
  prepareFrame();
  const int threads = BucketRenderer::threadCount(data);
  geometryManager = std::make_unique<DefaultDynamicGeometryManager>(threads, geometryMemoryLimit(params));
  rayServer->build(threads, geometryManager.get(), data.progress, data.threadManager);
  if (data.lightSampling) data.lightSampling->setRenderer(this);
  createIrradianceMaps();
  int complete = 0;
  try {
    enterRendering();
    complete = buckets->render(image, distributedClient.get());
    leaveRendering();
  } catch (...) {
    // The frame's render meshes may go before the next frame: their generators must not stay
    // compiled or registered, however the rendering ended.
    geometryManager->releaseAll(0);
    if (distributedClient) distributedClient->endFrame();
    throw;
  }
  if (distributedClient) distributedClient->endFrame();
  logGeometryMemory();
  geometryManager->releaseAll(0);
  buildIrradianceMaps();
  finishFrame();
  return complete;
}

// A debug line for frames with on-demand geometry: how hard the memory limit worked.
void KeloRenderer::logGeometryMemory() {
  ProgressCallback* progress = sequenceData->progress;
  const DefaultDynamicGeometryManager& manager = *geometryManager;
  if (!progress || manager.generatorCount() == 0) return;
  progress->logMessage(0, 30000, "On-demand geometry: %lld collapses, peak memory %lld bytes, limit %d MB\n",
                       static_cast<long long>(manager.collapseCount()),
                       static_cast<long long>(manager.peakMemory()),
                       sequenceData->params.system_raycaster_memLimit);
}

int KeloRenderer::endFrame() {
  if (!frameData) return 0;
  sequenceData->rayServer->freeFrameData();
  cameraSampler().frameEnd(this);
  if (sequenceData->renderCamera) sequenceData->renderCamera->frameEnd(this);
  frameData = nullptr;
  return 1;
}

int KeloRenderer::endSequence() {
  deleteIrradianceMaps();
  if (!sequenceData) return 1;
  distributedClient.reset();
  cameraSampler().renderEnd(this);
  if (sequenceData->renderCamera) sequenceData->renderCamera->renderEnd(this);
  if (collectionPending) sequenceData->rayServer->freeAll();
  collectionPending = false;
  if (ownRayServer && sequenceData->rayServer == ownRayServer) sequenceData->rayServer = nullptr;
  delete ownRayServer;
  ownRayServer = nullptr;
  if (sequenceData->qmcSampler == &qmcSampler) sequenceData->qmcSampler = nullptr;
  sequenceData = nullptr;
  frameData = nullptr;
  return 1;
}

int KeloRenderer::registerIrradianceMap(IrradianceMapOwner* owner) {
  if (!owner) return -1;
  mapOwners.push_back(owner);
  maps.push_back(nullptr);
  return static_cast<int>(mapOwners.size()) - 1;
}

void KeloRenderer::createIrradianceMaps() {
  for (size_t i = 0; i < mapOwners.size(); i++)
    if (!maps[i]) maps[i] = mapOwners[i]->newMap();
}

void KeloRenderer::buildIrradianceMaps() {
  for (size_t i = 0; i < mapOwners.size(); i++)
    if (maps[i]) {
      IrradianceMapBuildRecord record{maps[i]};
      mapOwners[i]->buildMap(record);
    }
}

void KeloRenderer::deleteIrradianceMaps() {
  for (size_t i = 0; i < mapOwners.size(); i++)
    if (maps[i]) mapOwners[i]->deleteMap(maps[i]);
  mapOwners.clear();
  maps.clear();
}

int KeloRenderer::getPrepassRate() { return 0; }

IrradianceMap* KeloRenderer::getIrradianceMap(KeloContext&, int index) {
  return index >= 0 && static_cast<size_t>(index) < maps.size() ? maps[static_cast<size_t>(index)] : nullptr;
}

void KeloRenderer::reserved1() {}

void KeloRenderer::reserved2() {}

void KeloRenderer::reserved3() {}

void KeloRenderer::reserved4() {}

void KeloRenderer::enterRendering() {}

void KeloRenderer::leaveRendering() {}

void KeloRenderer::prepareFrame() {}

void KeloRenderer::finishFrame() {}

void KeloRenderer::traceScreenRay(double x, double y, double a, double b, KeloContext& context) {
  cameraSampler().traceCamera(x, y, a, b, context);
}

int KeloRenderer::setResult(int, void*) { return 0; }

int KeloRenderer::registerDistributedTask(void*) { return 0; }

int KeloRenderer::getRenderData(void*, int) { return 0; }

int KeloRenderer::setRenderData(const void*, int) { return 0; }

int KeloRenderer::hostFailed(int) { return 0; }

int KeloRenderer::getHostIP(int, unsigned*) { return 0; }

int KeloRenderer::getHostName(int, char*, int) { return 0; }

void KeloRenderer::unpinHit(KeloContext& context) {
  if (!context.hitPin) return;
  if (geometryManager) geometryManager->release(context.threadIndex, context.hitPin, 0);
  context.hitPin = nullptr;
}

int KeloRenderer::findIntersection(KeloContext& context, IntersectionData* data) {
  unpinHit(context);
  RaycastRecord rc{};
  rc.setRay(context.ray.p, context.ray.dir);
  rc.time = context.time;
  rc.tMin = context.rayMin;
  rc.tMax = context.rayMax;
  rc.skipId = context.skipId;
  rc.skipOwner = context.skipOwner;
  // Generators outside the trees (a dome light) decide by the kind of ray.
  rc.coreWord0 = static_cast<int>(context.rayFlags);
  NearestHit nearest(geometryManager.get(), context.threadIndex);
  const int found = sequenceData->rayServer->intersect(rc, context.threadIndex, &nearest, 0.0);
  // The pin keeps the hit's primitive loaded until the context is shaded and traced again.
  context.hitPin = nearest.pinned;
  if (!found || !rc.hit.primitive) {
    unpinHit(context);
    return 0;
  }
  GeometryGenerator* primitive = rc.hit.primitive;
  IntersectionData info;
  info.primitive = primitive;
  info.distance = rc.hit.distance;
  info.point = context.ray.p + context.ray.dir * static_cast<float>(rc.hit.distance);
  info.bary = Vector(rc.hit.bary[0], rc.hit.bary[1], rc.hit.bary[2]);
  Vector n;
  info.geomNormal = unitOrZero(*primitive->getGNormal(&n, &rc));
  info.normal = unitOrZero(*primitive->getNormal(&n, &rc));
  primitive->getSurfaceInfo(&rc, &info);
  *data = info;
  context.hitId = rc.hit.id;
  context.hitOwner = primitive->owner;
  return 1;
}

void KeloRenderer::shadeRayResult(KeloContext& context) {
  if (context.hit.surfaceShader) {
    context.hit.surfaceShader->shade(context);
    return;
  }
  // A primitive without a shader shows as opaque grey.
  context.resultColor = Color(0.5f, 0.5f, 0.5f);
  context.resultTransparency = Color(0.0f, 0.0f, 0.0f);
  context.resultAlpha = Color(1.0f, 1.0f, 1.0f);
  context.resultAlphaTransparency = Color(0.0f, 0.0f, 0.0f);
}

Color KeloRenderer::traceRay(KeloContext& context) {
  // The last hit is shaded once the trace ends, however it ends.
  struct Unpin {
    KeloRenderer& renderer;
    KeloContext& context;
    ~Unpin() { renderer.unpinHit(context); }
  } unpin{*this, context};
  const KeloSequenceParams& params = sequenceData->params;
  bool shadowRay = context.rayFlags & rayFlagShadow;
  int levels = std::max(1, params.options_transpMaxLevels);
  Color colour(0.0f, 0.0f, 0.0f), alpha(0.0f, 0.0f, 0.0f), through(1.0f, 1.0f, 1.0f);
  Color background(0.0f, 0.0f, 0.0f);
  Vector segmentStart = context.ray.p;
  for (int level = 0;; level++) {
    int found = findIntersection(context, &context.hit);
    context.setRayResult(found, &context.hit, 0);
    if (!found) {
      if (!shadowRay) {
        shadeBackground(context);
        background = through * context.resultColor;
      } else if (context.volume) {
        // A shadow ray ends at its light, still inside the medium that holds it.
        context.hit.point = context.ray.p + context.ray.dir * static_cast<float>(context.rayMax);
        shadeVolumeSegment(context, segmentStart);
        alpha += through * context.resultAlpha;
        through *= context.resultTransparency;
      }
      if (level == 0 && context.channelsEnabled) setDefaultRenderChannels(context);
      break;
    }
    shadeRayResult(context);
    if (level == 0 && context.channelsEnabled) setDefaultRenderChannels(context);
    Color c = context.resultColor, t = context.resultTransparency, a = context.resultAlpha;
    if (context.volume) {
      // The medium that holds the ray lies in front of the surface, over this segment only.
      shadeVolumeSegment(context, segmentStart);
      c = context.resultColor + context.resultTransparency * c;
      a = context.resultAlpha + context.resultTransparency * a;
      t = context.resultTransparency * t;
    }
    if (!shadowRay) {
      // The atmosphere between the segment's start and the hit lies in front of the surface.
      shadeAtmosphere(context);
      c = context.resultColor + context.resultTransparency * c;
      a = context.resultAlpha + context.resultTransparency * a;
      t = context.resultTransparency * t;
      if (level == 0 && context.channelsEnabled) setDefaultAtmosphericChannels(context);
    }
    colour += through * c;
    alpha += through * a;
    through *= t;
    if (std::max({through.r, through.g, through.b}) <= params.options_transpCutoff || level + 1 >= levels) break;
    context.rayMin = context.hit.distance;
    segmentStart = context.hit.point;
    // A shadow ray goes on through the surface, into the medium beyond it.
    if (shadowRay) context.crossSurface();
    context.skipId = context.hitId;
    context.skipOwner = context.hitOwner;
  }
  context.resultColor = colour;
  context.resultTransparency = through;
  context.resultAlpha = alpha;
  context.resultAlphaTransparency = through;
  context.backgroundColor = background;
  return colour + background;
}

void KeloRenderer::shadeVolumeSegment(KeloContext& context, const Vector& segmentStart) {
  const Vector origin = context.ray.p;
  context.ray.p = segmentStart;
  context.volume->shade(context);
  context.ray.p = origin;
}

void KeloRenderer::setDefaultRenderChannels(KeloContext& context) {
  ShadeFragment* fragment = context.channels;
  if (!fragment) return;
  if (!context.hitFound) {
    fragment->depth = -1e30f;
    fragment->renderId = -1;
    return;
  }
  // The host's depth convention: camera-space z, negative in front of the camera.
  fragment->depth = frameData->worldToCamera.transformPoint(context.hit.point).z;
  fragment->normal = context.hit.normal;
  fragment->renderId = 0;
  fragment->objectIndex = context.hit.faceIndex;
}

void KeloRenderer::setDefaultAtmosphericChannels(KeloContext&) {}

int KeloRenderer::sampleImage(RegionImage* region, int threadIndex) {
  return buckets->sampleRegion(region, threadIndex);
}

}  // namespace KUtils
