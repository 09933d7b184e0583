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

#include "driver/animatedcamerasampler.h"
#include "driver/bakecamerasampler.h"
#include "driver/driverprogressinterface.h"
#include "driver/globalillumlightdesc.h"
#include "driver/guardedstage.h"
#include "driver/renderlighthelper.h"
#include "driver/threaddatarenderer.h"
#include "host/point.h"
#include "host/renderglobalcontext.h"
#include "host/tab.h"
#include "raycast/bakesdtree.h"
#include "sobrane/globallightmanager.h"
#include "sobrane/table.h"
#include "sobrane/transform.h"

#include <cstdint>

class INode;
class KRenderInstance;
class KRenderLightObj;
class KRenderObject;
class Mesh;
class Mtl;
class MtlBase;
class RenderElementHook;
class RenderMapsContext;
class Object;
class ReferenceMaker;
class Texmap;
class RenderSettingsInterface;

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

  // A render object and whether the scene object handed it out (1: it is given back to that
  // object, source, with ReleaseInterface) or the driver made it (0: the driver destroys it).
  struct RenderObjectRecord {
    KRenderObject* object;
    int native;
    Object* source;  // null when the driver made the render object
  };
  // A render-settings interface and the object that handed it out.
  struct RenderSettingsRecord {
    RenderSettingsInterface* settings;
    Object* object;
  };

  // The render-time scene of the sequence, built by renderBegin at sequence begin and freed at
  // sequence end; nothing changes it while the core renders. A render object's index is its id,
  // an instance's index its render ID. The render lights begin with the GI light, then the scene
  // lights in scan order or, in a scene without lights, the default lights. The scene materials
  // hold every material and texture map in use, each once.
  KUtils::Table<RenderObjectRecord, 1000> renderObjects;
  KUtils::Table<KRenderInstance*, 1000> renderInstances;
  KUtils::Table<RenderSettingsRecord, 10> renderSettings;
  Tab<KRenderLightObj*> renderLights;
  KUtils::Table<MtlBase*, 100> sceneMaterials;
  int sceneLightCount = 0;  // light nodes the scan met, switched-off ones included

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
  // Opens frame, a FrameData (a frame or one field): logs the memory in use (not for
  // material-editor renders), fills the global context's frame members, finds the frame's render
  // channels, sends NOTIFY_RENDER_PREEVAL, updates the tone operator, begins the core's frame and
  // the render elements' frame, sends NOTIFY_PRE_RENDERFRAME, starts the region timer, sends
  // NOTIFY_BEGIN_RENDERING_ACTUAL_FRAME (not for material-editor renders). 0 outside a
  // sequence or on an abort before the core's
  // frame began (the log stays indented); 1 otherwise, also on an abort after
  // NOTIFY_PRE_RENDERFRAME, which skips the rest.
  int beginFrame(KUtils::KeloFrameData& frame) override;
  // Closes the frame: NOTIFY_POST_RENDERFRAME, the output bitmap's render information, the render
  // effect on a completed frame, the render elements' frame end, the core's frame end, then the
  // ray count, busiest object and region time in the log. 0 outside a sequence, else 1.
  int endFrame() override;
  // Brings the scene to the frame's time (materials, transforms, objects, instances,
  // displacement, lights, atmospheric, render effects, prepass maps), builds the bake UV tree
  // when baking and compiles every instance's and light's geometry into the sequence's ray
  // server. An abort found after the update compiles nothing.
  void prepareFrame() override;
  // After the frame's last ray: frameEnd to instances, objects and render materials, then the
  // bake UV tree is released.
  void finishFrame() override;
  // The render elements' enterRendering and leaveRendering.
  void enterRendering() override;
  void leaveRendering() override;
  // The host atmospheric along the context's last segment (a RayContext); without one, or for a
  // node that does not apply atmospherics, black with white transparency. The alpha is
  // 1 - transparency clamped at 0 unless the atmospheric wrote its own.
  void shadeAtmosphere(KUtils::KeloContext& context) override;
  // The background of a ray that hit nothing: the driver's background colour, transparent, with
  // the background's render channels.
  void shadeBackground(KUtils::KeloContext& context) override;
  // Ends the sequence: NOTIFY_POST_RENDER (scene renders only), thread data destroyed, the
  // core's sequence ended, X-refs switched off again when beginSequence switched them on.
  // Always 1.
  int endSequence() override;
  // Readies the context (a RayContext) for a camera ray, then the core traces it.
  void traceScreenRay(double x, double y, double a, double b, KUtils::KeloContext& context) override;
  // The core's defaults, then the driver's channels of the sample: colours, G-buffer ids, depth
  // and sub-pixel weight; the instance's render ID, ids, wire colour and UV when the hit has an
  // instance.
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
  // 1 from the start of beginSequence to the end of endSequence, else 0.
  int isInSequence() const { return inSequence; }
  // The current frame, null outside one.
  KUtils::FrameData* getFrame() const { return frameData; }
  // The instance of the node being baked; null when not baking or when the node has none.
  KRenderInstance* getBakeInstance() const { return bakeInstance; }
  // The index of the channel in the frame's render-channel list; -1 when the frame lacks it or
  // is not one of channelIds.
  int getRenderChannelIndex(int channelId) const {
    for (int slot = 0; slot < renderChannelCount; slot++)
      if (channelIds[slot] == channelId) return renderChannelIndices[slot];
    return -1;
  }
  // Primitives in the ray server after the last frame that had one.
  int64_t getNumPrimitives() const { return numPrimitives; }
  // Maps a world point to where the camera 8 ticks after the frame time sees it, as the frame's
  // camera sees it; set by prepareFrame.
  const KUtils::Transform& getCameraMotion() const { return cameraMotion; }
  // The baked node's texture-space triangles: built by prepareFrame, empty after finishFrame.
  const BakeSDTree& getBakeTree() const { return bakeTree; }

protected:
  KUtils::ProgressCallback* sequenceProgress() override;

private:
  friend class SceneScan;

  RenderLightHelper lightHelper;
  KUtils::DefaultGlobalLightManager giLightManager;
  AnimatedCameraSampler animatedCamera;
  BakeCameraSampler bakeCamera;
  // The baked node's texture-space triangles; built per frame that bakes, released at its end.
  BakeSDTree bakeTree;
  KUtils::Transform cameraMotion{1};
  int64_t numPrimitives = 0;
  KRenderInstance* bakeInstance = nullptr;
  int xrefState = 0;  // the host's X-ref switch as found at sequence begin
  int inSequence = 0;  // 1 from the start of beginSequence to the end of endSequence
  KUtils::SequenceData* sequenceData = nullptr;
  KUtils::FrameData* frameData = nullptr;
  int renderChannelIndices[renderChannelCount];
  GlobalIllumLightDesc giLight;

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
  // True when the sequence's progress callback asks to abort.
  bool aborted();
  // The missing-files step of a scene render of the renderer class with its setting
  // system_checkForMissingFiles on: logs the missing files; in quiet mode reports them to the
  // host's system log and aborts (a render server also tells its client); otherwise shows the
  // dialog, stores its check box in the setting and aborts on Cancel.
  void checkMissingFiles(KUtils::SequenceData& data);
  // Sends the host's RenderBegin, builds the render-time scene and sends the native renderBegin
  // to materials, render objects, instances and render elements; each stage is guarded, an abort
  // ends it at the next check.
  void renderBegin();
  void sendRenderBegin();
  // Wraps a switched-on scene light and appends it to the render lights; a refused light is
  // dropped.
  void addSceneLight(INode* node);
  void setUpInstanceLights();
  void collectSceneMaterials();
  // Appends target when it is a material or texture map, then everything below it; a target met
  // along several references is appended each time.
  void collectMaterialsBelow(ReferenceMaker* target);
  void warnIncompatibleMaterials();
  // Sends the native renderEnd and the host's RenderEnd to what renderBegin reached, then frees
  // the render-time scene; each stage is guarded.
  void renderEnd();
  void sendRenderEnd();
  void freeData();
  void setFrameContext(const KUtils::FrameData& frame);
  void findRenderChannels();
  void logMemoryUse();
  // Calls hook on every enabled render element's hook, guarded by label as failure says.
  void sendToRenderElements(const char* label, void (RenderElementHook::*hook)(KUtils::KeloRenderer*),
                            StageFailure failure);
  // Brings the scene to time t (ticks).
  void update(int t);
  void checkCameraMatrix();
  void computeCameraMotion();
  void updateMaterials(int t);
  void prepareBakeTree();
  // Collects the texture-space faces of mesh in map channel into the bake UV tree and builds it;
  // nothing without texture faces in that channel.
  void buildBakeTree(Mesh& mesh, int channel);
  void compileGeometry();
  void setRenderInfo();
  void logBusiestObject();
  KUtils::Color lookUpEnvironment(Texmap* map, const KUtils::Ray& ray, KUtils::KeloContext& context);
};

// The one driver of the module.
Kelo* getRenderDriver();
