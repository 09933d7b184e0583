// quilmar's renderer, the class that the user picks in the host's render dialog. One object
// keeps what the renderer holds between renders: the 21 settings blocks, the image filter
// kernel, two frame buffer windows, its own ray server and worker threads, the bucket orders,
// the frame-buffer channels and its copies of the host's render and view parameters. The host
// runs a render as Open, the frames, then Close; Open starts the driver's sequence on the
// module's sequence record and Close ends it. Every entry point runs on the host's main thread.
#pragma once

#include "foundation/criticalsection.h"
#include "host/exclist.h"
#include "host/renderer.h"
#include "host/renderglobalcontext.h"
#include "host/rendparams.h"
#include "renderer/gbufferchannel.h"
#include "renderer/krendervfbnotify.h"
#include "renderer/regionsequencelist.h"
#include "renderer/settingsschema.h"

#include <memory>

class FilterKernel;
class IParamBlock2;
class RayServer;
namespace KUtils {
class KeloVFB;
class SequenceData;
class ThreadManager;
}  // namespace KUtils

inline const Class_ID KRenderClassId(0x73bab286, 0x77f8fd0c);

class KRender : public Renderer {
public:
  // References: 0 a slot nothing sets, 1 the filter kernel, 2 the view node of the render, then
  // the settings blocks.
  static constexpr int filterKernelRef = 1;
  static constexpr int viewNodeRef = 2;
  static constexpr int refCount = settingsBlockRef(settingsBlockCount) + 1;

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
  using Renderer::GetInterface;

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
  // ignored. Setting the light-cache block (reference 20) marks it seen.
  void SetReference(int i, RefTargetHandle target) override;

  // Starts a render sequence through the driver; 0 before the host's start-up has finished or
  // when the user aborted during Open (Close has then run). A nested Open logs an error and
  // goes on.
  int Open(INode* scene, INode* vnode, ViewParams* viewPar, RendParams& rp, HWND hwnd,
           DefaultLight* defaultLights = nullptr, int numDefLights = 0,
           RendProgressCallback* prog = nullptr) override;
  // Ends the sequence of one Open, restores the host and switches auto-saved GI caches to load
  // from their files; does nothing without an open sequence or outside the host's start-up.
  void Close(HWND hwnd, RendProgressCallback* prog = nullptr) override;
  // Every block back to its defaults, the driver's GI caches emptied, then the renderer's own
  // defaults and an empty override-material exclude list.
  void ResetParams() override;

  // Block 1 .. 21, null for other ids.
  IParamBlock2* getBlock(BlockID id) const;
  FilterKernel* getFilterKernel() const { return filterKernel; }
  KUtils::KeloVFB* getVFB() const { return mainVFB; }
  KUtils::KeloVFB* getMtlEditVFB() const { return mtlEditVFB; }
  KUtils::ThreadManager* getThreadManager() const { return threadManager; }
  // Set when reference 20 was set after construction.
  int getLightCacheBlockSeen() const { return lightCacheBlockSeen; }
  ExclList& getOverrideExcludes() { return overrideExcludes; }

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
  // Fills what the driver reads of the module's sequence record.
  void fillSequenceData(KUtils::SequenceData& data);
  // Points auto-saved GI caches at their files for the next render.
  void switchToSavedMaps();
  // Gives back what the sequence record held for the render.
  void releaseSequenceObjects(KUtils::SequenceData& data);
  bool inMtlEdit() const { return rendParams.inMtlEdit != FALSE; }

  KRenderVFBNotify vfbNotify;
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
  int netServer = 0;
  int autoBackup = 0;
};
