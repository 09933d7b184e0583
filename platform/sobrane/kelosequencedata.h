// The core's record of one render sequence, the leading part of the renderer's own sequence
// record: the services that the core calls back, the thread count, the time range and the
// flattened settings, with the two extensions that carry the render channels and output options.
#pragma once

#include <cstdint>

#include "foundation/interfaceholder.h"
#include "sobrane/kelosequenceparams.h"
#include "sobrane/shadefragment.h"

namespace KUtils {

class ProgressCallback;
class ImageFilter;
class RayServerInterface;
class RenderCamera;
class LightSamplingHolder;
class GlobalLightManager;
class KeloDistributedRenderer;
class ThreadManager;
class KeloCameraSampler;
class RenderCallback;
class RegionSequence;
class RenderHostList;
class QMCSampler;
class KeloContext;

// "EXT_SDATA_OUTPUT_CHANNELS": the sequence's render channels.
class OutputChannelsExtension : public OwnedInterface {
public:
  static constexpr uint64_t id = 2005131001;
  RenderChannelList channels;

  explicit OutputChannelsExtension(InterfaceHolder* owner) : owner(owner) {}
  uint64_t getID() override { return id; }
  InterfaceHolder* getOwner() override { return owner; }
  const char* getName() override { return "EXT_SDATA_OUTPUT_CHANNELS"; }

private:
  InterfaceHolder* owner;
};

// "EXT_SDATA_OUTPUT_OPTIONS": the output image and the raw image file.
class OutputOptionsExtension : public OwnedInterface {
public:
  static constexpr uint64_t id = 2005052501;
  int imageWidth = 640;
  int imageHeight = 480;
  float pixelAspect = 1.0f;
  int reserved0 = 0;
  float frameTimeScale = 30.0f;
  int numTimeSamples = 1;
  int* timeSamples = new int[1]{0};  // owned, from new[]
  int reserved1 = 0;
  int reserved2 = 0;
  char* rawImageFileName = nullptr;  // owned, from new[]; null writes no raw file

  explicit OutputOptionsExtension(InterfaceHolder* owner) : owner(owner) {}
  ~OutputOptionsExtension() override;
  uint64_t getID() override { return id; }
  InterfaceHolder* getOwner() override { return owner; }
  const char* getName() override { return "EXT_SDATA_OUTPUT_OPTIONS"; }

private:
  InterfaceHolder* owner;
};

class KeloSequenceData : public InterfaceHolder {
public:
  ProgressCallback* progress = nullptr;  // may be null
  void* reserved0 = nullptr;
  ImageFilter* imageFilter = nullptr;    // null: each pixel averages its own samples
  // The ray server of the sequence; when null at beginSequence the core puts one of its own here.
  RayServerInterface* rayServer = nullptr;
  void* reserved1 = nullptr;
  RenderCamera* renderCamera = nullptr;
  void* reserved2 = nullptr;
  LightSamplingHolder* lightSampling = nullptr;   // the driver's lights
  GlobalLightManager* globalLightManager = nullptr;
  KeloDistributedRenderer* distributedRenderer = nullptr;
  ThreadManager* threadManager = nullptr;
  KeloCameraSampler* cameraSampler = nullptr;     // null: the core's own camera
  int reserved3 = 0;
  int reserved4 = 0;
  RenderCallback* regionDoneCallback = nullptr;
  RegionSequence* regionSequence = nullptr;
  int numThreads = 0;                             // 0: one per processor
  int reserved5 = 0;
  RenderHostList* renderHosts = nullptr;
  double timeStart = 0.0, timeEnd = 0.0;          // ticks
  KeloSequenceParams params;
  OutputChannelsExtension renderChannels{this};
  OutputOptionsExtension outputOptions{this};
  // The core's sampler for shaders (runSamples); set by the core's beginSequence.
  QMCSampler* qmcSampler = nullptr;
  // Set when the core's diffuse sampling also reaches the lights, so that BRDFs weigh the diffuse
  // part of each light sample against it (the power heuristic).
  int diffuseLightWeighting = 0;

  // Whether a BRDF set up for context weighs its diffuse light samples: the flag above, or the GI
  // light manager's answer for the context.
  int weighDiffuseLight(const KeloContext& context) const;

  // The two extensions by their identifiers (high word 0), else the holder's list.
  OwnedInterface* findInterface(uint64_t id) override;
};

}  // namespace KUtils
