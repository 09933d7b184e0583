/*
 * Connects the host's renderer interface to the render driver and holds the settings blocks, frame
 * buffers, ray server and thread manager that a render uses. Several host numberings
 * (sub-animatables, parameter blocks, references) lead into one array, blocks, in which block id n
 * sits at n - 1. Open copies the host's parameters, fills the shared job sequence data either
 * locally or through the distributed path, and passes it to the driver's beginSequence. Close ends
 * that sequence, restores the host state that Open changed and frees the sequence's objects. The
 * two are paired by reentrancyCount, so a Close with no open sequence does nothing.
 */
#include "renderer/krender.h"

#include "driver/drivertimers.h"
#include "driver/gimapcommands.h"
#include "driver/kelo.h"
#include "foundation/klmaxrendprog.h"
#include "foundation/winthreadmanager.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/filterkernel.h"
#include "host/inode.h"
#include "host/object.h"
#include "host/paramblock.h"
#include "raycast/rayserver.h"
#include "renderer/bakebitmapholder.h"
#include "renderer/donecb.h"
#include "renderer/drinitializer.h"
#include "renderer/krendermodule.h"
#include "renderer/krenderparamdlg.h"
#include "renderer/maxdistrend.h"
#include "renderer/renderersequencedata.h"
#include "renderer/renderhosts.h"
#include "sobrane/imagefilter.h"
#include "sobrane/kelovfb.h"

#include <cstdio>

namespace {

// The host asks renderers for themselves under these two ids.
constexpr ULONG rendererInterfaceIds[] = {0x02F96F73, 0x66B073EA};

// The host's block list: every block but 3 and 8, in the order presets number their rollouts.
constexpr BlockID paramBlockOrder[] = {aboutBlockId,
                                       imageSamplerBlockId,
                                       qmcBlockId,
                                       giBlockId,
                                       qmcGIBlockId,
                                       irradianceMapBlockId,
                                       photonMapBlockId,
                                       lightCacheBlockId,
                                       causticsBlockId,
                                       cameraBlockId,
                                       environmentBlockId,
                                       gbufferBlockId,
                                       systemBlockId,
                                       globalSwitchesBlockId,
                                       frameBufferBlockId,
                                       displacementBlockId,
                                       fixedSamplerBlockId,
                                       adaptiveQMCSamplerBlockId,
                                       adaptiveSubdivisionSamplerBlockId};

// The two blocks left out are those that subBlockId skips: 21 - 2 = 19, so block indices run from
// 0 to 18 and the reference parameters follow from 19.
constexpr int subBlockCount = settingsBlockCount - 2;

// A sub-animatable that is a reference parameter of a block.
struct SubParam {
  // The block is looked up at each call, so an entry stays valid when the block is replaced.
  BlockID block;
  ParamID param;
  const char* name;
};

// The order is the numbering: SubAnim and SubAnimName both index this table with i -
// subBlockCount, so 19 is the first entry and 22 the last. Inserting an entry in the middle
// renumbers those after it.
constexpr SubParam subParams[] = {
    {environmentBlockId, settings::environment_gi_map, "GI environment texmap"},
    {environmentBlockId, settings::environment_rr_map, "Reflection/refraction environment texmap"},
    {environmentBlockId, settings::environment_refract_map, "Refraction environment texmap"},
    {globalSwitchesBlockId, settings::options_overrideMtl_mtl, "Override mtl"},
};

// The block of sub-animatable i (0 .. 18): every block but 1 and 8, by id.
BlockID subBlockId(int i) {
  // Starting at 2 skips block 1, and the step at block 8 skips that one: i = 5 gives 7, i = 6
  // gives 8 and so becomes 9, i = 18 gives 20 and so becomes 21.
  BlockID id = static_cast<BlockID>(i + 2);
  return id < motionBlurBlockId ? id : static_cast<BlockID>(id + 1);
}

// A GI cache whose auto-saved file becomes the one it loads when the render asks for it.
struct SavedCache {
  // The block that holds the mode, the auto-save settings and both file names; the switch that
  // turns the cache on may live in another one.
  BlockID block;
  ParamID mode;
  // Written to mode by switchToSavedMaps; a cache already in this mode is skipped, so the file it
  // loads is not replaced.
  int fromFileMode;
  int otherFileMode;  // another mode that already reads from elsewhere, or -1
  // The GI block for the irradiance map, photon map and light cache, which depend on GI being on;
  // caustics have a switch in their own block.
  BlockID onBlock;
  ParamID on;
  ParamID autoSave;
  ParamID switchToSaved;
  ParamID autoSaveFileName;
  // Receives the text of autoSaveFileName when the switch is made.
  ParamID loadFileName;
};

// The mode numbers differ between caches: loading from a file is 2 for the irradiance map and
// light cache but 1 for caustics and the photon map. The irradiance map alone has a second mode,
// 5, that is left untouched.
constexpr SavedCache savedCaches[] = {
    {irradianceMapBlockId, settings::adv_irradmap_mode, 2, 5, giBlockId, settings::gi_on,
     settings::adv_irradmap_autoSave, settings::adv_irradmap_switchToSavedMap,
     settings::adv_irradmap_autoSaveFileName, settings::adv_irradmap_loadFileName},
    {causticsBlockId, settings::caustics_mode, 1, -1, causticsBlockId, settings::caustics_on,
     settings::casutics_autoSave, settings::caustics_switchToSavedMap,
     settings::caustics_autoSaveFileName, settings::caustics_loadFileName},
    {photonMapBlockId, settings::photonMap_mode, 1, -1, giBlockId, settings::gi_on,
     settings::photonMap_autoSave, settings::photonMap_switchToSavedMap,
     settings::photonMap_autoSaveFileName, settings::photonMap_loadFileName},
    {lightCacheBlockId, settings::lightcache_mode, 2, -1, giBlockId, settings::gi_on,
     settings::lightcache_autoSave, settings::lightcache_switchToSavedMap,
     settings::lightcache_autoSaveFileName, settings::lightcache_loadFileName},
};

// A file name parameter names a file when it holds text.
bool isSet(const char* fileName) { return fileName != nullptr && fileName[0] != '\0'; }

}  // namespace

KRender::KRender(BOOL loading)
    : vfbNotify(*this, GetCOREInterface()->GetMainHWnd()), mainWindow(GetCOREInterface()->GetMainHWnd()) {
  KLMAXRendProg& log = rendererLog();
  if (loading && isRenderServer()) maxDistRend().beginSceneLoad();
  if (loading)
    log.logMessage(0, 30000, "[KRender] Constructor entered (loading from file).\n");
  else
    log.logMessage(0, 30000, "[KRender] Constructor entered.\n");
  // Both frame buffers are given the address of the member vfbNotify, so the destructor deletes
  // them in its body, before the members are destroyed.
  mainVFB = KUtils::newDefaultKeloVFB(&vfbNotify, 0);
  mtlEditVFB = KUtils::newDefaultKeloVFB(&vfbNotify, 1);
  rayServer.reset(newRayServer());
  threadManager = newThreadManager();
  // 0x500000 bytes are 5 MiB of stack.
  if (threadManager) threadManager->setStackSize(0x500000);
  // Has to come before applyDefaultSettings, which writes into the irradiance map block without
  // testing whether it exists.
  GetKRenderDesc()->MakeAutoParamBlocks(this);
  // Creating the blocks passes through SetReference, which raises this flag for the light cache
  // block. Clearing it afterwards means that a later 1 comes from a reference set after
  // construction, such as by a scene load.
  lightCacheBlockSeen = 0;
  applyDefaultSettings();
  log.logMessage(0, 30000, "[KRender] Constructor done.\n");
}

KRender::~KRender() {
  KLMAXRendProg& log = rendererLog();
  log.logMessage(0, 30000, "KRenderer destructor entered.\n");
  // The host closes the render dialog first; a dialog left open must not outlive its renderer.
  if (paramDlg) paramDlg->DeleteThis();
  // Cleared only when it points here, so that destroying one renderer does not unregister another
  // that has become the job renderer since.
  if (maxDistRend().getJobRenderer() == this) maxDistRend().setJobRenderer(nullptr);
  deleteThreadManager(threadManager);
  threadManager = nullptr;
  KUtils::deleteDefaultKeloVFB(mainVFB);
  mainVFB = nullptr;
  KUtils::deleteDefaultKeloVFB(mtlEditVFB);
  mtlEditVFB = nullptr;
  mainWindow = nullptr;
  rayServer.reset();
  // The view node belongs to the scene: dropping the reference must not free it.
  ReplaceReference(viewNodeRef, nullptr, FALSE);
  log.logMessage(0, 30000, "KRenderer destructor done.\n");
}

void KRender::GetClassName(std::string& name) { name = "Kelo Oxa 1.5 RC5"; }

void* KRender::GetInterface(ULONG id) {
  for (ULONG own : rendererInterfaceIds)
    if (id == own) return this;
  return Renderer::GetInterface(id);
}

// Both objects are members, so the returned pointers are valid only as long as this renderer
// lives.
BaseInterface* KRender::GetInterface(Interface_ID id) {
  if (id == keloInterfaceId) return &scripting;
  if (id == rendererRequirementsId) return &requirements;
  return Renderer::GetInterface(id);
}

// 19 blocks and 4 reference parameters make 23. SubAnim and SubAnimName take their upper bound
// from here.
int KRender::NumSubs() { return subBlockCount + static_cast<int>(std::size(subParams)); }

// Null is an ordinary result: for an index out of range, a block that is not there, or a map or
// material parameter that is not set.
Animatable* KRender::SubAnim(int i) {
  if (i >= 0 && i < subBlockCount) return getBlock(subBlockId(i));
  if (i < subBlockCount || i >= NumSubs()) return nullptr;
  const SubParam& sub = subParams[i - subBlockCount];
  IParamBlock2* block = getBlock(sub.block);
  return block ? block->GetReferenceTarget(sub.param) : nullptr;
}

std::string KRender::SubAnimName(int i) {
  if (i >= 0 && i < subBlockCount) {
    IParamBlock2* block = getBlock(subBlockId(i));
    // local_name is a string id, not text; the schema turns it into the name, and an id without a
    // string ends as an empty name.
    const char* name = block ? settingsSchema().getString(block->GetDesc()->local_name) : nullptr;
    return name ? name : "";
  }
  if (i >= subBlockCount && i < NumSubs()) return subParams[i - subBlockCount].name;
  return "KRender";
}

int KRender::NumParamBlocks() { return static_cast<int>(std::size(paramBlockOrder)); }

// Here i is a position in paramBlockOrder, not a block id: index 2 gives the qmcBlockId block.
// Saved presets rely on these positions, so reordering the table changes what they refer to.
IParamBlock2* KRender::GetParamBlock(int i) {
  return i >= 0 && i < NumParamBlocks() ? getBlock(paramBlockOrder[i]) : nullptr;
}

// Compares the id that the block itself reports rather than its place in the array, and passes
// over the two blocks that are missing from paramBlockOrder, so a caller cannot reach them this
// way.
IParamBlock2* KRender::GetParamBlockByID(short id) {
  for (int i = 0; i < settingsBlockCount; i++) {
    BlockID candidate = static_cast<BlockID>(i + 1);
    if (candidate == dofFilterBlockId || candidate == motionBlurBlockId) continue;
    IParamBlock2* block = getBlock(candidate);
    if (block && block->ID() == id) return block;
  }
  return nullptr;
}

RefTargetHandle KRender::GetReference(int i) {
  switch (i) {
    case 0:
      return refSlot;
    case filterKernelRef:
      return filterKernel;
    case viewNodeRef:
      return viewNode;
    default:
      // The block references follow the view node without a gap: settingsBlockRef(1) is blocks[0],
      // and refCount is exclusive.
      return i > viewNodeRef && i < refCount ? blocks[i - settingsBlockRef(1)] : nullptr;
  }
}

void KRender::SetReference(int i, RefTargetHandle target) {
  switch (i) {
    case 0:
      refSlot = target;
      break;
    case filterKernelRef:
      // A target of another class leaves the present kernel in place, whereas the view node and
      // block cases store null for a target of the wrong type.
      if (target == nullptr || target->SuperClassID() == FILTER_KERNEL_CLASS_ID)
        filterKernel = static_cast<FilterKernel*>(target);
      break;
    case viewNodeRef:
      viewNode = dynamic_cast<INode*>(target);
      break;
    default:
      if (i <= viewNodeRef || i >= refCount) break;
      blocks[i - settingsBlockRef(1)] = dynamic_cast<IParamBlock2*>(target);
      if (i == settingsBlockRef(lightCacheBlockId)) lightCacheBlockSeen = 1;
  }
}

// The filter kernel case reads the target directly and so needs a non-null one; the dynamic_cast
// cases simply refuse null.
bool KRender::AcceptsReference(int i, RefTargetHandle target) {
  if (i == filterKernelRef) return target->SuperClassID() == FILTER_KERNEL_CLASS_ID;
  if (i == viewNodeRef) return dynamic_cast<INode*>(target) != nullptr;
  if (i > viewNodeRef && i < refCount) return dynamic_cast<IParamBlock2*>(target) != nullptr;
  return true;
}

// Ids start at 1. An id outside 1 .. settingsBlockCount gives null, as does a block whose
// reference has not been set.
IParamBlock2* KRender::getBlock(BlockID id) const {
  return id >= 1 && id <= settingsBlockCount ? blocks[id - 1] : nullptr;
}

int KRender::Open(INode* scene, INode* vnode, ViewParams* viewPar, RendParams& rp, HWND hwnd,
                  DefaultLight* defaultLights, int numDefLights, RendProgressCallback* prog) {
  // Returns before anything is changed or counted, so no Close is needed to undo it.
  if (!drInitializer().isInitialized()) return 0;
  KLMAXRendProg& log = rendererLog();
  Interface* host = GetCOREInterface();
  IParamBlock2* system = getBlock(systemBlockId);
  MaxDistRend& distributed = maxDistRend();

  // Reads rp rather than rendParams, which still holds the previous render's values until it is
  // assigned below. The material editor never renders distributed; otherwise either the setting or
  // distributedJob is enough.
  distributedRender =
      rp.inMtlEdit ? 0 : (system->GetInt(settings::system_distributedRender) || distributedJob ? 1 : 0);
  distributed.resetSequenceData();
  distributed.clearFrameBitmap();
  // The view node belongs to the scene: replacing the reference must not free the old one.
  ReplaceReference(viewNodeRef, vnode, FALSE);
  if (viewPar) viewParams = *viewPar;
  rendParams = rp;
  // Works on the copy just made in rendParams, so it must follow that assignment; the host's own
  // rp keeps its render type.
  applyRenderTypeOverride();
  // Remembered before auto-backup is turned off below, so that Close puts back the user's setting
  // rather than always turning it on.
  autoBackup = host->AutoBackupEnabled();
  netServer = host->IsNetServer();

  // The log file follows its setting at every render, wherever the setting was changed.
  if (!inMtlEdit()) followLogSetting();
  if (inMtlEdit()) {
    // Stays in force until the end of Close, which enables the log again after its last message.
    log.disableLog();
  } else if (!netServer && system->GetInt(settings::system_keloLog_show)) {
    log.setVerbosity(system->GetInt(settings::system_keloLog_level));
    log.showConsole();
  }
  log.resetCounters();
  log.resetExceptionReport();
  // An abort left from the previous render would otherwise make the test at the end of Open fail
  // this one at once. Close reads the flag as well, to decide about the saved maps.
  log.setAbort(0);
  log.copyToHostLog = system->GetInt(settings::system_keloLog_ccToDebugger);

  log.logMessage(0, 30000, "Entering Open()\n");
  log.increaseIndent();
  log.logMessage(0, 30000, "Scene name is \"%s\"\n", host->GetCurFilePath().c_str());
  log.logMessage(0, 39999, "Performing sanity check on parameters.\n");
  log.increaseIndent();
  checkOutputOptions();
  log.decreaseIndent();
  if (distributedRender) {
    if (netServer)
      distributed.setClientSceneFile(host->GetCurFilePath().c_str());
    else
      saveClientScene();
    // The record's progress callback is not set yet: unresolved hosts are reported to the log.
    readRenderHosts(&log, renderHosts);
  }
  if (netServer) log.exceptionBoxEnabled = 0;

  reentrancyLock.enter();
  // Holds the count before this Open, so it is 0 for the outermost one. A nested Open is reported
  // but still goes ahead; the lock guards only the counter, not the render.
  const int nested = reentrancyCount++;
  reentrancyLock.leave();
  if (nested) log.logMessage(0, 0, "Reentrant call, possible exceptions.\n");

  log.logMessage(0, 30000, "Kelo settings:\n");
  log.logMessage(0, 30000, "Starting sequence timer.\n");
  startTimer(5);
  if (!inMtlEdit()) {
    log.logMessage(0, 30000, "Disabling scene redraw and autobackup (autobackup was %i).\n",
                   autoBackup);
    host->DisableSceneRedraw();
    host->EnableAutoBackup(FALSE);
  }

  // A reference to the shared record, not a copy: the distributed and the local path both lead to
  // beginSequence with this same object, and Close releases what it holds.
  RendererSequenceData& data = distributed.jobSequenceData;
  openScene = scene;
  openLights = defaultLights;
  openLightCount = numDefLights;
  if (distributedRender) {
    distributed.setJobRenderer(this);
    distributed.getSequenceData();
  } else {
    log.logMessage(0, 30000, "Preparing sequence data.\n");
    log.increaseIndent();
    log.logMessage(0, 30000, "Extracting sequence data from Open() parameters\n");
    data.progress = &log;
    data.sceneRoot = scene;
    data.cameraNode = vnode;
    data.defaultLights = defaultLights;
    data.numDefaultLights = numDefLights;
    extractRendParams(data, rendParams);
    if (inMtlEdit()) {
      // The parameters are set up before the scene data is extracted, on this path and in the
      // branch below.
      setupMtlEditParams(data.params, rendParams);
      extractMtlEditSequenceData(data);
    } else {
      setupSequenceParams(data.params, rendParams);
      extractSequenceData(data);
    }
    log.decreaseIndent();
  }

  log.logMessage(0, 30000, "Calling beginSequence().\n");
  log.increaseIndent();
  getRenderDriver()->beginSequence(data);
  log.decreaseIndent();
  log.decreaseIndent();
  log.logMessage(0, 30000, "Open() done.\n");

  // The sequence has begun by now, so Close has to run before failure is reported: it ends the
  // sequence, restores redraw and auto-backup and takes back the reentrancy count.
  if (log.getAbort()) {
    Close(hwnd, prog);
    return 0;
  }
  return 1;
}

void KRender::Close(HWND, RendProgressCallback*) {
  // Undoes Open step by step. The count is only read at the start and lowered near the end, so the
  // sequence counts as open while endSequence and the restoring steps run.
  reentrancyLock.enter();
  const int open = reentrancyCount;
  reentrancyLock.leave();
  if (open == 0 || !drInitializer().isInitialized()) return;
  KLMAXRendProg& log = rendererLog();
  Interface* host = GetCOREInterface();

  log.logMessage(0, 30000, "Entering Close()\n");
  log.logMessage(0, 30000, "Calling endSequence().\n");
  getRenderDriver()->endSequence();
  doneCallback().releaseLayers();
  ReplaceReference(viewNodeRef, nullptr, FALSE);

  stopTimer(5);
  log.logMessage(0, 30000, "Sequence timer stopped.\n");
  log.logMessage(0, 20000, "Total sequence time: %.1f s\n", getTimerSeconds(5));
  if (!inMtlEdit()) {
    log.logMessage(0, 30000, "Enabling scene redraw and autobackup.\n");
    host->EnableAutoBackup(autoBackup);
    host->EnableSceneRedraw();
  }
  switchToSavedMaps();

  log.logMessage(0, 30000, "Close() done.\n");
  const int errors = log.errorCount, warnings = log.warningCount;
  // The summary is logged at the level of the worst event: 1 error and 3 warnings give level 0, 0
  // errors and 2 warnings give 10000, and a render without either gives 20000.
  const int level = errors > 0 ? 0 : warnings > 0 ? 10000 : 20000;
  log.logMessage(0, level, "%i error(s), %i warning(s)\n", errors, warnings);
  log.logMessage(0, 20000, "================================");

  reentrancyLock.enter();
  reentrancyCount--;
  reentrancyLock.leave();
  if (inMtlEdit()) log.enableLog();
  releaseSequenceObjects(maxDistRend().jobSequenceData);
  MaxDistRend& distributed = maxDistRend();
  // Deletes the client scene only when it is marked as generated for the render, so that a scene
  // file which existed beforehand is kept.
  if (distributedRender && distributed.isClientSceneFileGenerated()) DeleteFileA(distributed.getSceneClientFile());
}

// The blocks are reset first and applyDefaultSettings runs after them, because it writes values
// over those that ResetAll puts back.
void KRender::ResetParams() {
  rendererLog().logMessage(0, 30000, "Resetting KRender.\n");
  for (int i = NumParamBlocks() - 1; i >= 0; i--)
    if (IParamBlock2* block = GetParamBlock(i)) block->ResetAll(TRUE, TRUE);
  giResetIrradianceMap();
  giResetPhotonMaps();
  giResetLightCache();
  applyDefaultSettings();
  // The window is cleared twice, as the core's own reset of it does.
  if (mainVFB) {
    mainVFB->clear();
    mainVFB->clear();
  }
  // Goes from the last node to the first, so that a removal does not shift the indices still to be
  // visited.
  for (int i = overrideExcludes.Count() - 1; i >= 0; i--) overrideExcludes.RemoveNode(i);
  overrideExcludes.SetFlag(NT_INCLUDE, FALSE);
}

// Used by the constructor and by ResetParams. It takes the first public filter kernel class in the
// host's list; when there is none, the kernel reference stays as it was.
void KRender::applyDefaultSettings() {
  rendererLog().logMessage(0, 30000, "Setting default filter kernel.\n");
  SubClassList* kernels =
      GetCOREInterface()->GetDllDir().ClassDir().GetClassList(FILTER_KERNEL_CLASS_ID);
  for (int i = 0; kernels && i < kernels->Count(ACC_ALL); i++) {
    ClassEntry& entry = (*kernels)[i];
    if (!entry.IsPublic()) continue;
    ReplaceReference(filterKernelRef, static_cast<FilterKernel*>(entry.CD()->Create(FALSE)));
    break;
  }

  setIrradianceDefault(settings::gi_irradmap_minRate, -3);
  setIrradianceDefault(settings::gi_irradmap_maxRate, 0);
  setIrradianceDefault(settings::gi_irradmap_colorThreshold, 0.3);
  setIrradianceDefault(settings::gi_irradmap_normalThreshold, 0.1);
  setIrradianceDefault(settings::gi_irradmap_distThreshold, 0.1);
  setIrradianceDefault(settings::adv_irradmap_calcInterpSamples, 10);
  setIrradianceDefault(settings::gi_irradmap_blurGI, 0.0);
  getBlock(irradianceMapBlockId)->SetValue(settings::gi_irradmap_preset, 0, 5);

  stampFont = LOGFONT{};
  // A negative height asks GDI for a character height of 13 units, without the internal leading
  // that a positive cell height would include.
  stampFont.lfHeight = -13;
  stampFont.lfWeight = FW_NORMAL;
  stampFont.lfQuality = ANTIALIASED_QUALITY;
  // snprintf cuts a name that is too long and still terminates it, so the fixed array of
  // LF_FACESIZE characters cannot overflow.
  std::snprintf(stampFont.lfFaceName, LF_FACESIZE, "%s", "Trebuchet MS");

  followLogSetting();
}

// Without a system block, with an empty file name or where serverMayWrite refuses the file, the
// log keeps going where it went before.
void KRender::followLogSetting() {
  IParamBlock2* system = getBlock(systemBlockId);
  const char* logFile = system ? system->GetStr(settings::system_keloLog_file) : nullptr;
  // The log file is opened anew, losing what it held.
  if (isSet(logFile) && serverMayWrite(logFile)) rendererLog().redirectLog(logFile);
}

// Asks the block for the parameter's type so that SetValue gets a matching int or float: 0.3 goes
// in as a float, -3 as an int if the parameter is one. An int parameter loses any fraction.
void KRender::setIrradianceDefault(ParamID id, double value) {
  IParamBlock2* block = getBlock(irradianceMapBlockId);
  const int type = block->GetParameterType(id);
  if (type == TYPE_INT || type == TYPE_BOOL)
    block->SetValue(id, 0, static_cast<int>(value));
  else
    block->SetValue(id, 0, static_cast<float>(value));
}

// Type 0 keeps what the host asked for, and 1 to 4 index hostTypes from 0, so 2 gives
// RENDTYPE_REGION. Other values change nothing, nor does the setting count in the material editor
// or with the frame buffer off.
void KRender::applyRenderTypeOverride() {
  IParamBlock2* output = getBlock(frameBufferBlockId);
  const int type = output->GetInt(settings::output_renderType);
  if (type == 0 || inMtlEdit() || !output->GetInt(settings::output_on)) return;
  constexpr RendType hostTypes[] = {RENDTYPE_NORMAL, RENDTYPE_REGION, RENDTYPE_REGIONCROP,
                                    RENDTYPE_BLOWUP};
  if (type >= 1 && type <= 4) rendParams.rendType = hostTypes[type - 1];
}

// Only warns; neither the settings nor the render are changed. It runs after
// applyRenderTypeOverride and therefore judges the render type that will really be used.
void KRender::checkOutputOptions() {
  KLMAXRendProg& log = rendererLog();
  IParamBlock2* output = getBlock(frameBufferBlockId);
  if (!output->GetInt(settings::output_on)) return;
  const bool baking =
      rendParams.rendType == RENDTYPE_BAKE_SEL || rendParams.rendType == RENDTYPE_BAKE_SEL_CROP;
  if (baking) {
    if (output->GetInt(settings::output_splitgbuffer) ||
        output->GetInt(settings::output_saveRawFile))
      return;
    log.logMessage(
        0, 19999,
        "Kelo VFB is enabled but no save option is selected - baked textures will be lost.\n");
    log.logMessage(0, 19999, "Please select a VFB output option or use the 3dsmax VFB.\n");
  } else if (GetCOREInterface()->GetRendSaveFile()) {
    log.logMessage(0, 19999, "Kelo VFB is enabled; 3dsmax render output file will be ignored.");
    log.logMessage(0, 19999,
                   "To remove this warning, please disable either the 3dsmax save render output "
                   "option or the Kelo VFB.\n");
  }
}

// For example, an irradiance map in mode 0 with GI, auto-save and switching on and a file name set
// goes to mode 2 and loads that file next time. An aborted render switches nothing, as its map may
// be incomplete.
void KRender::switchToSavedMaps() {
  const bool aborted = rendererLog().getAbort() != 0;
  for (const SavedCache& cache : savedCaches) {
    IParamBlock2* block = getBlock(cache.block);
    const int mode = block->GetInt(cache.mode);
    if (mode == cache.fromFileMode || mode == cache.otherFileMode) continue;
    const char* savedFile = block->GetStr(cache.autoSaveFileName);
    if (!getBlock(cache.onBlock)->GetInt(cache.on) || !block->GetInt(cache.autoSave) ||
        !block->GetInt(cache.switchToSaved) || !isSet(savedFile) || aborted)
      continue;
    // Copied before the block is written, so that the text does not depend on a pointer into the
    // block staying valid across SetValue.
    const std::string fileName = savedFile;
    block->SetValue(cache.mode, 0, cache.fromFileMode);
    block->SetValue(cache.loadFileName, 0, fileName.c_str());
  }
}

// Pointers are set to null as their objects go, so a second call finds nothing left to free.
void KRender::releaseSequenceObjects(RendererSequenceData& data) {
  delete data.imageFilter;
  data.imageFilter = nullptr;
  data.renderChannels.channels.setCount(0);
  // The camera interface has to be given back through the object it came from, so this comes
  // before cameraObject is forgotten.
  if (data.renderCamera && cameraObject)
    cameraObject->ReleaseInterface(renderCameraInterfaceId, data.renderCamera);
  data.renderCamera = nullptr;
  cameraObject = nullptr;
  // Compared before the holder is destroyed, so that the record does not keep a dangling pointer;
  // render elements that came from elsewhere are left alone.
  if (bakeHolder && data.renderElements == bakeHolder.get()) data.renderElements = nullptr;
  bakeHolder.reset();
}
