// The render driver: the one object through which the renderer runs a render sequence and its
// frames on the core, and through which the core and the host's shaders reach the render-time
// scene. It is at once the host's global render context of the running render (what shaders
// see as ShadeContext::globContext), the core's renderer with its callbacks, and the sequence's
// progress interface for scripts. One instance lives as long as the module; one sequence runs
// at a time.
//
// Render threads call traceScreenRay, setDefaultRenderChannels, getThreadData, the background
// colours and the global-context queries concurrently; those only read the driver, so its tables
// must not change while the core renders.
#pragma once

#include "driver/driverprogressinterface.h"
#include "driver/renderlighthelper.h"
#include "driver/threaddatarenderer.h"
#include "host/point.h"
#include "host/renderglobalcontext.h"
#include "sobrane/globallightmanager.h"
#include "sobrane/kelocamerasampler.h"
#include "sobrane/table.h"

class KRenderInstance;
class Texmap;

namespace KUtils {
class FrameData;
class Ray;
class SequenceData;
}  // namespace KUtils

class Kelo final : public RenderGlobalContext, public DriverProgressInterface, public ThreadDataRenderer {
public:
  // The render channels whose indices the driver keeps for each frame, in member order.
  static constexpr int renderChannelCount = 35;
  static constexpr int channelIds[renderChannelCount] = {
      9192, 9193, 9194, 9195, 9196, 9198, 9199, 9200, 9201, 9202, 9203, 126, 125, 123, 124, 107, 106, 102,
      103,  108,  100,  104,  105,  112,  128,  101,  118,  119,  120,  121,  113, 114, 115, 116, 117};

  // The render instances; an instance's index is its render ID. Filled by the scene scan.
  KUtils::Table<KRenderInstance*, 1000> renderInstances;

  // Idle and empty; writes the size of the ray server's triangle record to the debugger output.
  Kelo();
  // A sequence that began must have ended.
  ~Kelo() override;
  Kelo(const Kelo&) = delete;
  Kelo& operator=(const Kelo&) = delete;

  // The sequence's kernel, null without one.
  FilterKernel* GetAAFilterKernel() override;
  // The larger of the kernel's two sizes; 0 without a kernel.
  float GetAAFilterSize() override;
  int NumRenderInstances() override;
  // i lies in 0 to NumRenderInstances() - 1.
  RenderInstance* GetRenderInstance(int i) override;
  // The view of the current frame; null outside a frame.
  ViewParams* GetViewParams() override;

  // Starts a sequence on data, a SequenceData: hands the core the driver's lights, GI light
  // manager and camera sampler, switches X-refs on for scene renders, makes the thread data,
  // begins the core's sequence, fills the global context, sends NOTIFY_PRE_RENDER (scene renders
  // only; a failing handler is reported and the sequence goes on), builds the render-time scene
  // and finds the instance of the node to bake. Always 1: failures show in the log and the abort
  // flag.
  int beginSequence(KUtils::KeloSequenceData& data) override;
  // Binds frame, a FrameData, fills the global context's frame members and finds the frame's
  // render channels, then begins the core's frame. 0 outside a sequence, else 1.
  int beginFrame(KUtils::KeloFrameData& frame) override;
  // Ends the core's frame and forgets the frame. 0 outside a sequence, else 1.
  int endFrame() override;
  // Ends the sequence: NOTIFY_POST_RENDER (scene renders only), thread data destroyed, the
  // core's sequence ended, X-refs switched off again when beginSequence switched them on.
  // Always 1.
  int endSequence() override;
  // Readies the context (a RayContext) for a camera ray, then the core traces it.
  void traceScreenRay(double x, double y, double a, double b, KUtils::KeloContext& context) override;
  // The core's defaults, then the driver's channels of the sample: colours, G-buffer ids, depth
  // and sub-pixel weight; the instance's ids, wire colour and UV when the hit has an instance.
  void setDefaultRenderChannels(KUtils::KeloContext& context) override;
  // Host ticks to frames.
  double getTimeInFrames(double ticks) override;

  // What an escaping ray sees. Each takes the ray's context, a RayContext, and evaluates the
  // chosen environment map through a lookup context of the ray's thread, else returns the
  // frame's colour. The host's view: the background map or colour.
  KUtils::Color getMaxBgColor(const KUtils::Ray& ray, KUtils::KeloContext& context);
  // The core's view: the context's environment override when it has one, else by the ray's
  // kind: GI rays (GI depth 1 or more), then refraction, reflection and camera rays.
  KUtils::Color getKeloBgColor(const KUtils::Ray& ray, KUtils::KeloContext& context);
  // GI's view: the context's environment override, else the GI map, else the GI colour.
  KUtils::Color getGIBgColor(const KUtils::Ray& ray, KUtils::KeloContext& context);

  // A camera-space point projected into the image through the global context's projection; a
  // perspective point at depth 0 is taken at depth 1e-6.
  Point2 mapCameraToScreen(const Point3& p) const;

  // The GI caches (irradiance map, photon maps, light cache), kept from one render to the next.
  KUtils::DefaultGlobalLightManager& getGlobalLightManager() { return giLightManager; }
  // The running sequence, null outside one.
  KUtils::SequenceData* getSequence() const { return sequenceData; }
  // The current frame, null outside one.
  KUtils::FrameData* getFrame() const { return frameData; }
  // The instance of the node being baked; null when not baking or when the node has none.
  KRenderInstance* getBakeInstance() const { return bakeInstance; }
  // The index of the channel in the frame's render-channel list; -1 when the frame lacks it.
  int getRenderChannelIndex(int channelId) const;

protected:
  KUtils::ProgressCallback* sequenceProgress() override;

private:
  RenderLightHelper lightHelper;
  KUtils::DefaultGlobalLightManager giLightManager;
  // The camera samplers of animated-camera and texture-bake renders; the core's own sampling
  // serves both until they get their own.
  KUtils::KeloCameraSampler animatedCamera;
  KUtils::KeloCameraSampler bakeCamera;
  KRenderInstance* bakeInstance = nullptr;
  int xrefState = 0;  // the host's X-ref switch as found at sequence begin
  KUtils::SequenceData* sequenceData = nullptr;
  KUtils::FrameData* frameData = nullptr;
  int renderChannelIndices[renderChannelCount];

  // The position of channelId in channelIds.
  static consteval int channelSlot(int channelId) {
    int slot = 0;
    while (channelIds[slot] != channelId) slot++;
    return slot;
  }

  // Logs a fixed text (no % directives) through the sequence's progress callback.
  void logLine(int level, const char* text);
  void indent();
  void outdent();
  void checkMissingFiles(KUtils::SequenceData& data);
  void renderBegin();
  void renderEnd();
  void setFrameContext(const KUtils::FrameData& frame);
  void findRenderChannels();
  KUtils::Color lookUpEnvironment(Texmap* map, const KUtils::Ray& ray, KUtils::KeloContext& context);
};

// The one driver of the module.
Kelo* getRenderDriver();
