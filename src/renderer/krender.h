// quilmar's renderer, the class that the user picks in the host's render dialog. One object
// keeps what the renderer holds between renders: the 21 settings blocks, the image filter
// kernel, two frame buffer windows, its own ray server and worker threads, the bucket orders,
// the frame-buffer channels and its copies of the host's render and view parameters. The host
// runs a render as Open, the frames, then Close; Open starts the driver's sequence on the
// module's sequence record and Close ends it. Every entry point runs on the host's main thread.
#pragma once

#include "driver/autosavenames.h"
#include "foundation/criticalsection.h"
#include "foundation/krenderclassid.h"
#include "host/exclist.h"
#include "host/renderer.h"
#include "host/renderglobalcontext.h"
#include "host/rendparams.h"
#include "renderer/framerendparamsdata.h"
#include "renderer/gbufferchannel.h"
#include "renderer/krenderscripting.h"
#include "renderer/krendervfbnotify.h"
#include "renderer/overridemtldrop.h"
#include "renderer/regionsequencelist.h"
#include "renderer/rendererrequirements.h"
#include "renderer/settingsschema.h"
#include "sobrane/renderhostlist.h"

#include <memory>

class BakeBitmapHolder;
class FilterKernel;
class KRenderParamDlg;
class WebStatic;
class IParamBlock2;
class IParamMap2;
class Object;
class RayServer;
class RendererSequenceData;
namespace KUtils {
class FrameData;
class KeloSequenceParams;
class KeloVFB;
class ThreadManager;
}  // namespace KUtils

class KRender : public Renderer, public AutoSaveNames {
public:
  // References: 0 a slot nothing sets, 1 the filter kernel, 2 the view node of the render, then
  // the settings blocks.
  static constexpr int filterKernelRef = 1;
  static constexpr int viewNodeRef = 2;
  static constexpr int refCount = settingsBlockRef(settingsBlockCount) + 1;
  // The id under which the view node's object hands out its render camera.
  static constexpr ULONG renderCameraInterfaceId = 0x2072003;

  // A renderer at the default settings, with its windows, ray server and thread pool (workers
  // with 5 MiB stacks). loading says that a scene load will fill it.
  explicit KRender(BOOL loading);
  // Frees the thread pool, the windows and the ray server. The view node stays in the scene.
  ~KRender() override;

  // "Kelo Oxa 1.5 RC5".
  void GetClassName(std::string& name) override;
  Class_ID ClassID() override { return KRenderClassId; }
  // The renderer itself for the host's ids 0x02F96F73 and 0x66B073EA; else the host default.
  void* GetInterface(ULONG id) override;
  // The scripting part for keloInterfaceId, the requirements part for the host's
  // renderer-requirements id; else the host default.
  BaseInterface* GetInterface(Interface_ID id) override;

  // 23: the blocks but 1 and 8 (0 .. 18), the GI, reflection/refraction and refraction
  // environment maps (19 .. 21) and the override material (22).
  int NumSubs() override;
  // Null out of range.
  Animatable* SubAnim(int i) override;
  // The block's display name, or the map's or material's role; "KRender" out of range.
  std::string SubAnimName(int i) override;
  // 19: the blocks in the order 1, 2, 12, 4, 17, 5, 13, 18, 6, 10, 7, 9, 11, 14, 15, 16, 19, 20,
  // 21 (3 and 8 left out).
  int NumParamBlocks() override;
  // Null out of range.
  IParamBlock2* GetParamBlock(int i) override;
  // Null for 3, 8 and ids that name no block.
  IParamBlock2* GetParamBlockByID(short id) override;
  int NumRefs() override { return refCount; }
  RefTargetHandle GetReference(int i) override;
  // Reference 1 takes filter kernels (superclass 0x10a0) and null only; any other target is
  // ignored. Reference 2 and the blocks' references take nodes and parameter blocks; another kind
  // leaves them empty. Setting the light-cache block (reference 20) marks it seen.
  void SetReference(int i, RefTargetHandle target) override;
  // A scene file's reader asks this first, since linking a target lets the slot's object go: a
  // kernel slot that kept its kernel would hold a freed one.
  bool AcceptsReference(int i, RefTargetHandle target) override;

  // Starts a render sequence through the driver; 0 before the host's start-up has finished or
  // when the user aborted during Open (Close has then run). A nested Open logs an error and
  // goes on.
  int Open(INode* scene, INode* vnode, ViewParams* viewPar, RendParams& rp, HWND hwnd,
           DefaultLight* defaultLights = nullptr, int numDefLights = 0,
           RendProgressCallback* prog = nullptr) override;
  // Renders the frame at t, as one pass or as two fields, into tobm (null: only the frame buffer
  // window), then writes the channel files that the frame buffer's output asks for. 1 when every
  // pass rendered and nothing aborted; 0 before the host's start-up, for a view that is neither a
  // camera nor a light, and when a pass failed or was aborted.
  int Render(TimeValue t, Bitmap* tobm, FrameRendParams& frp, HWND hwnd,
             RendProgressCallback* prog = nullptr, ViewParams* viewPar = nullptr) override;
  // Ends the sequence of one Open, restores the host and switches auto-saved GI caches to load
  // from their files; does nothing without an open sequence or outside the host's start-up.
  void Close(HWND hwnd, RendProgressCallback* prog = nullptr) override;
  // Every block back to its defaults, the driver's GI caches emptied, then the renderer's own
  // defaults and an empty override-material exclude list.
  void ResetParams() override;
  // The rollouts of the render dialog ir; none for the read-only dialog of a render (prog).
  RendParamDlg* CreateParamDialog(IRendParams* ir, BOOL prog = FALSE) override;
  // Forgets a deleted view node; for a change of a shown block's parameter re-applies the
  // rollouts' rules and its own reactions (the irradiance preset back to "Custom", linked
  // values, the rollout set). REF_SUCCEED always.
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;

  // Writes the renderer's chunks beside its blocks: the filter values, the stamp font, the
  // settings version, the render and view parameters, the frame buffer window's state when it
  // has one, and the override-material exclude list. IO_ERROR when any write failed.
  IOResult Save(ISave* isave) override;
  // Reads those chunks and registers the settings upgrade that runs once the scene has loaded
  // (and, on a render server, the end of the pending scene load). IO_ERROR when a chunk cannot
  // be opened; a frame buffer state longer than its chunk is skipped; unknown chunks are
  // skipped.
  IOResult Load(ILoad* iload) override;
  // A renderer as for a new scene with this one's blocks and reference 0 cloned through remap,
  // its own copy of the filter kernel and the same view node; nothing else is copied.
  ReferenceTarget* Clone(RemapDir& remap) override;
  // After a load: applies the stored filter values, moves settings of older versions into the
  // blocks that hold them now, asks the user about the updated light and camera models when
  // allowed, and marks the settings current.
  void upgradeSettings();
  // Fills data for a render that another plug-in drives: the host's scene root, the renderer's
  // view node, no default lights and no bake node, with render parameters of the host's set-up
  // for a normal render. Returns 1.
  virtual int setSequenceData(RendererSequenceData* data);
  // The renderer's requirements: 0 always; 1 (own frame buffer) output_on; 2 an irradiance map
  // of the prepass animation mode; 3 (32-bit float output) forced by the settings, or when this is
  // not the host's renderer, or when the host's output file ends in ".exr", ".hdr" or ".rad" (any
  // case, the dot not first); any other value false.
  bool hasRequirement(int requirement);
  // A render server's job: while set, Open renders the distributed job whatever the settings say.
  void setDistributedJob(int on) { distributedJob = on; }
  // Fills data as Open fills its sequence record, with the distributed-rendering services, for
  // the job of a distributed render; one render thread when the host renders single-threaded.
  void fillJobSequenceData(RendererSequenceData& data);
  // Fills frame for a distributed frame request (framerequest.h): the whole frame at the
  // request's time, with its frame parameters and bitmap size, no host G-buffer, rendered into
  // the bitmap of the running pass.
  void fillJobFrameData(KUtils::FrameData& frame, const int* request);
  // The auto-save names from the blocks, for each frame of a sequence.
  void readAutoSaveNames(KUtils::KeloSequenceParams& params) override;

  // Block 1 .. 21, null for other ids.
  IParamBlock2* getBlock(BlockID id) const;
  FilterKernel* getFilterKernel() const { return filterKernel; }
  KUtils::KeloVFB* getVFB() const { return mainVFB; }
  KUtils::KeloVFB* getMtlEditVFB() const { return mtlEditVFB; }
  // What the windows ask of the renderer.
  KRenderVFBNotify& getVFBNotify() { return vfbNotify; }
  // The manager that the rollout gives the override-material button.
  OverrideMtlDrop& getOverrideMtlDrop() { return overrideMtlDrop; }
  KUtils::ThreadManager* getThreadManager() const { return threadManager; }
  // Set when reference 20 was set after construction.
  int getLightCacheBlockSeen() const { return lightCacheBlockSeen; }
  // The version of the stored settings: 4 (current) outside a load.
  int getSettingsVersion() const { return settingsVersion; }
  const LOGFONT& getStampFont() const { return stampFont; }
  void setStampFont(const LOGFONT& font) { stampFont = font; }
  // The open render dialog's rollouts, null while none is open; the dialog sets and clears it.
  KRenderParamDlg* getParamDlg() const { return paramDlg; }
  void setParamDlg(KRenderParamDlg* dialog) { paramDlg = dialog; }
  // The About rollout's hyperlink, kept from that rollout's start until the dialog goes.
  WebStatic* getAboutLink() const { return aboutLink; }
  void setAboutLink(WebStatic* link) { aboutLink = link; }
  const RendParams& getRendParams() const { return rendParams; }
  const ViewParams& getViewParams() const { return viewParams; }
  ExclList& getOverrideExcludes() { return overrideExcludes; }
  const GBufferChannels& getChannels() const { return channels; }
  const KUtils::RenderHostList& getRenderHosts() const { return renderHosts; }
  const RegionSequenceList& getRegionSequences() const { return regionSequences; }
  // The frame that last wrote channel files: its number, render time in seconds and the
  // bitmap's size.
  struct LastFrame {
    int number = 0;
    double seconds = 0.0;
    int width = 0, height = 0;
  };
  const LastFrame& getLastFrame() const { return lastFrame; }

private:
  // Sets the first public filter kernel of the host, the irradiance-map defaults that differ
  // from the block's, and the log file named by the settings.
  void applyDefaultSettings();
  // Sets an irradiance-map parameter as the type the block gives it.
  void setIrradianceDefault(ParamID id, double value);
  // output_renderType, when the frame buffer overrides the output: 1 normal, 2 region, 3 crop,
  // 4 blow-up.
  void applyRenderTypeOverride();
  // Warns when the chosen outputs lose the image.
  void checkOutputOptions();
  // Moves the log to the file that system_keloLog_file names, when it names one; on a render
  // server, whose scenes come from its clients, only to a file inside its drives.
  void followLogSetting();
  // The sequence record from the host's render parameters rp: scene inputs, channels, output
  // size and the switches of normal or material-editor renders.
  void extractRendParams(RendererSequenceData& data, RendParams& rp);
  // The flattened settings of normal renders.
  void setupSequenceParams(KUtils::KeloSequenceParams& params, RendParams& rp);
  // The renderer's services, environments, time range, image filter, camera and thread count.
  void extractSequenceData(RendererSequenceData& data);
  // Lets every enabled render element register its channel.
  void registerRenderElements(RendererSequenceData& data);
  // The fixed settings of material-editor renders.
  void setupMtlEditParams(KUtils::KeloSequenceParams& params, RendParams& rp);
  void extractMtlEditSequenceData(RendererSequenceData& data);
  // The thread count of the System block's setting and the host's preference.
  int renderThreads();
  // One pass of a frame: the frame record, beginFrame, the image, endFrame. 0 when the view
  // cannot be rendered (the pass then runs nothing).
  int RenderAtTime(TimeValue t, int fieldMask, FrameRendParamsData& frameParams, ViewParams* view,
                   Bitmap* bitmap, int lastPass, int firstPass);
  // The render stamp of the frame at t into bitmap, when the settings switch it on.
  void drawStamp(TimeValue t, Bitmap* bitmap);
  // The frame's passes; 1 when all rendered.
  int renderPasses(TimeValue t, Bitmap* bitmap, FrameRendParamsData& frame, ViewParams* view);
  // One image file per render channel, as the frame buffer's output settings say.
  void writeChannelFiles(Bitmap* bitmap);
  // Saves the bitmap of every bake element of the bake node that names a file; a failed save
  // shows the error box of failed outputs.
  void writeBakeOutputs();
  // Points auto-saved GI caches at their files for the next render.
  void switchToSavedMaps();
  // Saves the scene into the client scene file of a distributed render, the host's file path and
  // save-required flag left as they were.
  void saveClientScene();
  // Gives back what the sequence record held for the render.
  void releaseSequenceObjects(RendererSequenceData& data);
  bool inMtlEdit() const { return rendParams.inMtlEdit != FALSE; }
  // The rollouts' reactions to a change of param in a block that the open dialog shows in map.
  void reactToChange(IParamBlock2* block, IParamMap2* map, ParamID param);

  KRenderVFBNotify vfbNotify;
  RendererRequirements requirements{*this};
  OverrideMtlDrop overrideMtlDrop{*this};
  KRenderScripting scripting{*this};
  ExclList overrideExcludes;
  GBufferChannels channels;
  RendParams rendParams;
  ViewParams viewParams;
  RegionSequenceList regionSequences;
  HWND mainWindow;
  KUtils::KeloVFB* mainVFB = nullptr;
  KUtils::KeloVFB* mtlEditVFB = nullptr;
  std::unique_ptr<RayServer> rayServer;
  KUtils::ThreadManager* threadManager = nullptr;
  CriticalSection reentrancyLock;
  int reentrancyCount = 0;
  RefTargetHandle refSlot = nullptr;
  FilterKernel* filterKernel = nullptr;
  INode* viewNode = nullptr;
  IParamBlock2* blocks[settingsBlockCount] = {};
  int lightCacheBlockSeen = 0;
  // The filter values as last saved, applied after a load.
  float filterSnapshot[4] = {1.5f, 0.0f, 0.0f, 0.0f};
  // Set by a loaded file that asks for the default settings.
  BYTE legacyReset = 0;
  LOGFONT stampFont{};
  int settingsVersion = 4;
  int distributedRender = 0;
  int distributedJob = 0;
  // Open's scene root and default lights, for the sequence record of a distributed job.
  INode* openScene = nullptr;
  DefaultLight* openLights = nullptr;
  int openLightCount = 0;
  // The bitmap and view of the running pass, for the frame record of a distributed frame; set
  // when the last fill succeeded.
  Bitmap* passBitmap = nullptr;
  ViewParams* passView = nullptr;
  int jobFrameFilled = 0;
  int netServer = 0;
  int autoBackup = 0;
  KUtils::RenderHostList renderHosts;
  // The bitmaps of a texture bake's elements, from Open to Close.
  std::unique_ptr<BakeBitmapHolder> bakeHolder;
  // The object of the view node whose render-camera interface the sequence uses.
  Object* cameraObject = nullptr;
  // The G-buffer channels that the render effect asks for; Render gives them to the bitmap.
  ULONG gbufferChannelMask = 0;
  FrameRendParamsData frameParams;
  LastFrame lastFrame;
  KRenderParamDlg* paramDlg = nullptr;
  WebStatic* aboutLink = nullptr;
  // Set while a load's upgrade moves stored values between blocks.
  bool movingSettings = false;
};
