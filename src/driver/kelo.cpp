/*
 * Opens and closes a render sequence around the core and serves the calls that render threads make
 * for each sample. beginSequence readies the samplers, the thread data and the global context
 * before the scene is built, because the scene stage and the core draw on them; endSequence frees
 * the scene while the sequence is still set. In between, a sample's render channels are filled
 * from its own ray context and the driver's channel index table. Host notifications run guarded,
 * so a failing handler does not end the sequence.
 */
#include "driver/kelo.h"

#include "driver/framedata.h"
#include "driver/guardedstage.h"
#include "driver/hostvalues.h"
#include "driver/missingfilesdialog.h"
#include "driver/raycontext.h"
#include "driver/screenvelocity.h"
#include "driver/sequencedata.h"
#include "foundation/debugoutput.h"
#include "foundation/krenderclassid.h"
#include "foundation/winthreadmanager.h"
#include "geometry/krenderinstance.h"
#include "host/coreinterface.h"
#include "host/filterkernel.h"
#include "host/logsys.h"
#include "host/notify.h"
#include "host/paramblock.h"
#include "host/renderer.h"
#include "raycast/meshsdtree.h"
#include "raycast/statictriangle.h"
#include "sobrane/kelodistributedrenderer.h"
#include "sobrane/progresscallback.h"
#include "sobrane/renderchannel.h"
#include "sobrane/shadefragment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

Kelo driver;

}  // namespace

Kelo* getRenderDriver() { return &driver; }

Kelo::Kelo() {
  // An index of -1 stands for a channel the frame lacks, so none counts as present before a frame
  // has looked its channels up.
  std::fill(std::begin(renderChannelIndices), std::end(renderChannelIndices), -1);
  debugPrintf("sizeof(StaticTriangle)=%i\n", static_cast<int>(sizeof(StaticTriangle)));
  debugPrintf("sizeof(StaticIndexedTriangle)=%i\n", static_cast<int>(sizeof(StaticIndexedTriangle)));
}

Kelo::~Kelo() = default;

FilterKernel* Kelo::GetAAFilterKernel() { return sequenceData ? sequenceData->filterKernel : nullptr; }

float Kelo::GetAAFilterSize() {
  FilterKernel* kernel = GetAAFilterKernel();
  if (!kernel) return 0.0f;
  double x = 0.0, y = 0.0;
  kernel->GetKernelSz(x, y);
  return static_cast<float>(std::max(x, y));
}

int Kelo::NumRenderInstances() { return renderInstances.count; }

RenderInstance* Kelo::GetRenderInstance(int i) { return renderInstances[i]; }

ViewParams* Kelo::GetViewParams() { return frameData ? &frameData->viewParams : nullptr; }

int Kelo::beginSequence(KUtils::KeloSequenceData& base) {
  KUtils::SequenceData& data = static_cast<KUtils::SequenceData&>(base);
  inSequence = 1;
  // Set before the first log line: logLine, indent, outdent and aborted go through this pointer
  // without testing it, and checkMissingFiles already logs.
  sequenceData = &data;
  checkMissingFiles(data);

  data.lightSampling = &lightHelper;
  data.globalLightManager = &giLightManager;
  // The two samplers are different classes, so the cast gives both branches a common pointer type.
  data.cameraSampler = data.bakeNode ? static_cast<KUtils::KeloCameraSampler*>(&bakeCamera) : &animatedCamera;

  Interface* host = GetCOREInterface();
  // Read before the switch is changed, since endSequence decides from this value whether to turn
  // X-refs off again.
  xrefState = host->GetXRefsEnabled();
  if (!data.mtlEditRender && !xrefState) {
    if (data.progress) data.progress->debug("Enabling X-Refs.\n");
    host->SetXRefsEnabled(TRUE);
  }

  // A count of 0 means one thread per processor. The number is written back to data so that the
  // core sees the same count as the thread data.
  if (data.numThreads == 0) data.numThreads = getNumProcessors();
  createThreadData(data.numThreads);
  // The thread data exist before the core's sequence starts: the core may ask for them from then on.
  KeloRenderer::beginSequence(data);

  logLine(30000, "Entering beginSequence().\n");
  indent();
  logLine(30000, "Setting RenderGlobalContext.\n");
  renderer = data.renderer;
  renderElementMgr = data.renderElements;
  pToneOp = data.toneOperator;
  envMap = data.environmentMap;
  wire_thick = 1.0f;
  atmos = data.atmosphere;
  wireMode = FALSE;
  force2Side = data.force2Sided;
  inMtlEdit = data.mtlEditRender;
  objMotBlur = FALSE;
  nBlurFrames = 0;
  frameDur = static_cast<float>(data.rendParams.frameDur);
  antialias = TRUE;
  time = static_cast<TimeValue>(data.timeStart);

  if (!data.mtlEditRender) {
    logLine(30000, "Broadcasting NOTIFY_PRE_RENDER.\n");
    runGuarded(data.progress, 1, "Broadcasting NOTIFY_PRE_RENDER", StageFailure::goOn,
               [&] { BroadcastNotification(NOTIFY_PRE_RENDER, &data.rendParams); });
  }

  logLine(30000, "Calling renderBegin().\n");
  indent();
  renderBegin();
  outdent();

  logLine(30000, "Caching camera animation.\n");
  if (data.bakeNode) {
    // The search needs the instances that renderBegin has just built. It stops at the first one of
    // the bake node and leaves null when there is none.
    bakeInstance = nullptr;
    for (int i = 0; i < renderInstances.count && !bakeInstance; i++)
      if (renderInstances[i]->GetINode() == data.bakeNode) bakeInstance = renderInstances[i];
  }
  outdent();
  logLine(30000, "beginSequence() done.\r\n");
  return 1;
}

int Kelo::endSequence() {
  // A call without a running sequence, such as a second one, has nothing to undo and still reports
  // success.
  if (!sequenceData) return 1;
  KUtils::SequenceData& data = *sequenceData;
  logLine(30000, "Entering endSequence().\r\n");
  indent();
  logLine(30000, "Calling renderEnd().\n");
  indent();
  renderEnd();
  outdent();
  if (!data.mtlEditRender) {
    logLine(30000, "Broadcasting NOTIFY_POST_RENDER.\n");
    runGuarded(data.progress, 1, "Broadcasting NOTIFY_POST_RENDER", StageFailure::goOn,
               [] { BroadcastNotification(NOTIFY_POST_RENDER); });
  }
  destroyThreadData();
  KeloRenderer::endSequence();
  outdent();
  logLine(30000, "endSequence() finished.\n");
  // Runs only when X-refs were found off at the start, so the stored value handed back is 0.
  if (!data.mtlEditRender && !xrefState) {
    if (data.progress) data.progress->debug("Disabling X-Refs.\n");
    GetCOREInterface()->SetXRefsEnabled(xrefState);
  }
  // Cleared only now, because the log calls above still go through it.
  sequenceData = nullptr;
  inSequence = 0;
  return 1;
}

void Kelo::traceScreenRay(double x, double y, double a, double b, KUtils::KeloContext& context) {
  // A pooled context comes back with only its node list and pool flag reset, so what an earlier
  // ray left must be cleared before the core traces this one.
  static_cast<RayContext&>(context).resetForCameraRay();
  KeloRenderer::traceScreenRay(x, y, a, b, context);
}

void Kelo::setDefaultRenderChannels(KUtils::KeloContext& context) {
  // The core's defaults go first so that the driver's values win wherever both write the same
  // channel.
  KeloRenderer::setDefaultRenderChannels(context);
  KUtils::ShadeFragment* channels = context.channels;
  if (!channels) return;
  RayContext& ray = static_cast<RayContext&>(context);
  const int* index = renderChannelIndices;
  channels->weight = 1.0f;
  // channelSlot runs at compile time, so finding the index costs one table read: 9195 is fourth in
  // channelIds, hence slot 3. An id missing from that list would run past its end there and fail
  // to compile.
  channels->writeByIndex(index[channelSlot(9195)], &ray.resultColor);
  channels->writeByIndex(index[channelSlot(9196)], &ray.resultTransparency);
  channels->writeByIndex(index[channelSlot(9194)], &ray.out.gbufId);
  channels->writeByIndex(index[channelSlot(9198)], &ray.resultColor);
  channels->writeById(115, &ray.out.gbufId);
  channels->writeById(117, &channels->depth);
  // White is the weight when the ray has no G-buffer fragment 0.
  KUtils::Color subPixel(1.0f, 1.0f, 1.0f);
  if (KUtils::ShadeFragment* source = ray.getGBufferFragment(0))
    source->getChannelValue(index[channelSlot(9196)], &subPixel);
  channels->writeByIndex(index[channelSlot(9202)], &subPixel);

  KRenderInstance* instance = ray.getCurrentInstance();
  // Everything below is read from the instance; a sample without one keeps just the channels
  // written so far.
  if (!instance) return;
  // The core knows hits, not nodes: the render ID is the instance's, which only the driver holds.
  channels->renderId = instance->renderID;
  channels->writeByIndex(index[channelSlot(9193)], &instance->gbufferID);
  channels->writeById(116, &instance->gbufferID);
  const KUtils::Color& transparency = ray.resultTransparency;
  // The wire colour is scaled by the opacity of each channel: transparency 0.25 keeps 0.75 of it.
  // The clamp keeps a transparency above 1 from turning the colour negative.
  KUtils::Color wire(instance->wireColor.r * std::max(0.0f, 1.0f - transparency.r),
                     instance->wireColor.g * std::max(0.0f, 1.0f - transparency.g),
                     instance->wireColor.b * std::max(0.0f, 1.0f - transparency.b));
  channels->writeById(127, &wire);
  // The velocities and the UV lookup are worked out per sample, so they are skipped when the frame
  // lacks their channel.
  if (index[channelSlot(9199)] >= 0) {
    std::array<float, 2> velocity = screenVelocity(ray, cameraMotion);
    channels->writeByIndex(index[channelSlot(9199)], velocity.data());
  }
  if (index[channelSlot(113)] >= 0) {
    KUtils::Vector velocity = screenVelocity3(ray, cameraMotion);
    channels->writeById(113, &velocity);
  }
  if (index[channelSlot(9203)] >= 0) {
    Point3 uvw = ray.UVW(1);
    float uv[2] = {uvw.x, uvw.y};
    channels->writeByIndex(index[channelSlot(9203)], uv);
  }
}

// With xc 320 and xscale 500, a point at x 1 and z -10 lands at 320 + 500 / -10 = 270 in
// perspective. In a parallel view z plays no part and the same point lands at 820.
Point2 Kelo::mapCameraToScreen(const Point3& p) const {
  if (projType == PROJ_PARALLEL) return Point2(p.x * xscale + xc, p.y * yscale + yc);
  float z = p.z == 0.0f ? 1e-6f : p.z;
  return Point2(xc + p.x * xscale / z, yc + p.y * yscale / z);
}

// Tests for a sequence, so unlike the helpers below it may be called when none is running.
KUtils::ProgressCallback* Kelo::sequenceProgress() { return sequenceData ? sequenceData->progress : nullptr; }

bool Kelo::aborted() { return sequenceData->progress && sequenceData->progress->checkAbort(); }

void Kelo::logLine(int level, const char* text) {
  // The text is the format, so the log drops its line end instead of writing an empty line.
  if (sequenceData->progress) sequenceData->progress->logMessage(0, level, text);
}

void Kelo::indent() {
  if (sequenceData->progress) sequenceData->progress->increaseIndent();
}

void Kelo::outdent() {
  if (sequenceData->progress) sequenceData->progress->decreaseIndent();
}

void Kelo::checkMissingFiles(KUtils::SequenceData& data) {
  // The setting belongs to this renderer class, so a renderer of another class is left unchecked.
  if (data.mtlEditRender || !data.renderer || data.renderer->ClassID() != KRenderClassId) return;
  IParamBlock2* settings = nullptr;
  ParamID checkId = -1;
  // The loop ends at the first block that knows the name, which leaves settings pointing at the
  // block that checkId belongs to.
  for (int i = 0; i < data.renderer->NumParamBlocks() && checkId < 0; i++) {
    settings = data.renderer->GetParamBlock(i);
    if (settings) checkId = settings->findParamByName("system_checkForMissingFiles");
  }
  // The id is tested first because settings may be null when no block had the parameter.
  if (checkId < 0 || !settings->GetInt(checkId, 0)) return;

  KUtils::ProgressCallback* progress = data.progress;
  if (progress) {
    progress->setTitle("Checking for missing files...");
    progress->setProgress(0);
    logLine(30000, "Checking for missing files.\n");
  }
  MissingFilesCollector collector;
  if (!findMissingFiles(collector, data)) return;
  const Tab<MissingFile>& files = collector.files;
  if (progress) {
    logLine(10000, "The following files are missing:\n");
    indent();
    for (int i = 0; i < files.Count(); i++)
      progress->logMessage(0, 10000, "\"%s\" referenced by \"%s\"\n", files[i].fileName.c_str(),
                           files[i].referrer.c_str());
    outdent();
  }

  Interface* host = GetCOREInterface();
  // In quiet mode the dialog is not shown, so the render is aborted without asking and the whole
  // list goes to the system log as one line.
  if (host->GetQuietMode()) {
    std::string line = "Kelo: render aborted, these files are missing: ";
    for (int i = 0; i < files.Count(); i++) line += (i > 0 ? "; \"" : "\"") + files[i].fileName + "\"";
    // The list is passed as an argument, not as the format, so a percent sign in a file name is
    // printed as it is.
    host->Log()->LogEntry(SYSLOG_ERROR, FALSE, nullptr, "%s\n", line.c_str());
    if (progress) progress->setAbort(1);
    if (data.rendParams.isNetRender) KUtils::postClientString("Missing maps found; aborting render.");
    return;
  }
  MissingFilesDialogRecord record;
  record.files = &files;
  record.checkAgain = 1;
  const INT_PTR closedBy = showMissingFilesDialog(record, host->GetMainHWnd());
  // The check box is stored whichever way the dialog was closed, so clearing it holds for later
  // renders even after Cancel.
  settings->SetValue(checkId, 0, record.checkAgain);
  if (closedBy == IDCANCEL && progress) progress->setAbort(1);
}
