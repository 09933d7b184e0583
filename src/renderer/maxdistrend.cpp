#include "renderer/maxdistrend.h"

#include "renderer/sequenceparamstable.h"
#include "sobrane/imagefilter.h"

#include <cstdlib>

bool isRenderServer() {
  const char* value = std::getenv("VIZIDEDIDOD");
  return value != nullptr && value[0] != '\0';
}

MaxDistRend::~MaxDistRend() { delete jobSequenceData.imageFilter; }

void MaxDistRend::resetSequenceData() {
  RendererSequenceData& data = jobSequenceData;
  data.progress = nullptr;
  data.reserved0 = nullptr;
  // The record owns its filter: a reset without Close in between must not leak it.
  delete data.imageFilter;
  data.imageFilter = nullptr;
  data.rayServer = nullptr;
  data.reserved1 = nullptr;
  data.renderCamera = nullptr;
  data.reserved2 = nullptr;
  data.lightSampling = nullptr;
  data.globalLightManager = nullptr;
  data.distributedRenderer = nullptr;
  data.threadManager = nullptr;
  data.cameraSampler = nullptr;
  data.reserved3 = 0;
  data.reserved4 = 0;
  data.regionDoneCallback = nullptr;
  data.regionSequence = nullptr;
  data.numThreads = 0;
  data.reserved5 = 0;
  data.renderHosts = nullptr;
  data.timeStart = 0.0;
  data.timeEnd = 0.0;
  resetSequenceParams(data.params);
  data.sceneRoot = nullptr;
  data.cameraNode = nullptr;
  data.defaultLights = nullptr;
  data.numDefaultLights = 0;
  data.environmentMap = nullptr;
  data.giEnvironment = nullptr;
  data.reflectEnvironment = nullptr;
  data.refractEnvironment = nullptr;
  data.atmosphere = nullptr;
  data.renderEffect = nullptr;
  data.toneOperator = nullptr;
  data.filterKernel = nullptr;
  data.renderer = nullptr;
  data.autoSaveNames = nullptr;
  data.overrideMtl = nullptr;
  data.overrideExcludes = nullptr;
  data.mtlEditRender = 0;
  data.bakeNode = nullptr;
  data.bakeMapChannel = 0;
  data.force2Sided = 0;
  data.renderHidden = 0;
  data.useDisplacement = 0;
  data.workInCameraSpace = 0;
  data.instancedObjects = 0;
  data.reserved6 = 0;
  data.lastFrameTime = INT_MIN;
}

void MaxDistRend::clearFrameBitmap() {
  KUtils::FrameData& frame = jobFrameData;
  frame.targetBitmap = nullptr;
  frame.lastPass = 0;
  frame.gbufferChannelMask = 0;
  frame.frameBitmap = nullptr;
  frame.nodeView = 0;
}
