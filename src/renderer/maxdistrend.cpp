#include "renderer/maxdistrend.h"

void MaxDistRend::resetSequenceData() {
  KUtils::SequenceData& data = jobSequenceData;
  data.progress = nullptr;
  data.reserved0 = nullptr;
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
  data.environmentMap = nullptr;
  data.giEnvironment = nullptr;
  data.reflectEnvironment = nullptr;
  data.refractEnvironment = nullptr;
  data.atmosphere = nullptr;
  data.toneOperator = nullptr;
  data.filterKernel = nullptr;
  data.renderer = nullptr;
  data.mtlEditRender = 0;
  data.bakeNode = nullptr;
  data.force2Sided = 0;
  data.useDisplacement = 0;
  data.workInCameraSpace = 0;
}

void MaxDistRend::clearFrameBitmap() {
  KUtils::FrameData& frame = jobFrameData;
  frame.frameBitmap = nullptr;
  frame.bitmapWidth = 0;
  frame.bitmapHeight = 0;
  frame.gbufferChannelMask = 0;
  frame.lastPass = 0;
}
