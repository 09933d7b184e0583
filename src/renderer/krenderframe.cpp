// KRender's frames: Render with its passes, each pass's frame record and core frame, and the
// image file of every render channel.
#include "renderer/krender.h"

#include "driver/drivertimers.h"
#include "driver/guardedstage.h"
#include "driver/kelo.h"
#include "foundation/klmaxrendprog.h"
#include "host/bakeelement.h"
#include "host/bitmap.h"
#include "host/coreinterface.h"
#include "host/inode.h"
#include "host/nodebakeproperties.h"
#include "host/paramblock.h"
#include "host/pbbitmap.h"
#include "host/rendprogresscallback.h"
#include "renderer/bitmapoutput.h"
#include "renderer/donecb.h"
#include "renderer/drinitializer.h"
#include "renderer/framedatafill.h"
#include "renderer/framerequest.h"
#include "renderer/krendermodule.h"
#include "renderer/maxdistrend.h"
#include "renderer/renderstamp.h"
#include "sobrane/keloframedata.h"
#include "sobrane/kelovfb.h"
#include "sobrane/renderchannel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using namespace settings;

// The output flag that asks for an image file per render channel.
constexpr int channelFilesFlag = 0x10;
// What a write that threw counts as.
constexpr BMMRES writeException = 12;

// Writes the opened output of target; a write that throws counts as failed.
BMMRES writeOutput(Bitmap* target, BitmapInfo& info) {
  try {
    return target->Write(&info, BMM_SINGLEFRAME);
  } catch (...) {
    // The callers compare with BMMRES_SUCCESS only, so a throw takes the same path as an error
    // code and they still reach their Close calls.
    return writeException;
  }
}

// The one report of outputs that could not be written; render servers show no boxes.
void reportFailedOutputs(int netServer) {
  if (!netServer)
    MessageBoxA(GetCOREInterface()->GetMainHWnd(), "There were errors writing to output", "Kelo Error",
                MB_ICONERROR);
}

}  // namespace

// The frame request is stored before the passes run, because a distributed pass fetches it back.
// Timer 0 spans the passes only; the stamp and the channel files come after it stops, since both
// read its seconds.
int KRender::Render(TimeValue t, Bitmap* tobm, FrameRendParams& frp, HWND, RendProgressCallback* prog,
                    ViewParams* viewPar) {
  if (!drInitializer().isInitialized()) return 0;
  KLMAXRendProg& log = rendererLog();
  maxDistRend().clearFrameBitmap();
  log.logMessage(0, 30000, "Entering Render().\n");
  log.logMessage(0, 30000, "Setting up MAX progress callback.\n");
  log.setHostCallback(prog, inMtlEdit() ? 0 : 1);
  frameParams.copyFrom(frp);
  // The passes get a local copy by reference, so whatever they change in it leaves the member as
  // the host passed it.
  FrameRendParamsData frame = frameParams;
  if (tobm) {
    log.logMessage(0, 30000, "Creating G-buffer channels.\n");
    // The wanted channels are added to those already present, so the call asks for none of the
    // existing ones to go. A bitmap without storage is left alone.
    if (tobm->Storage()) tobm->CreateChannels(tobm->ChannelsPresent() | gbufferChannelMask);
  }
  int32_t request[KUtils::frameRequestWords];
  makeFrameRequest(request, t, frame, tobm);
  maxDistRend().setFrameRequest(request);
  log.logMessage(0, 30000, "Starting frame timer.\n");
  startTimer(0);
  if (prog) {
    prog->SetSceneStats(0, 0, 0, 0, 0);
    prog->SetCurField(-1);
  }

  // Stays 0 until renderPasses returns, so only a finished call can make the frame count as
  // rendered.
  int rendered = 0;
  runGuarded(&log, 0, "Rendering frame", StageFailure::passOn,
             [&] { rendered = renderPasses(t, tobm, frame, viewPar); });

  log.logMessage(0, 30000, "Stopping frame timer.\n");
  stopTimer(0);
  log.logMessage(0, 20000, "Total frame time: %.1f s", getTimerSeconds(0));
  if (tobm && !inMtlEdit()) drawStamp(t, tobm);
  if (tobm) {
    tobm->ShowProgressLine(-1);
    tobm->RefreshWindow();
  }
  if (rendParams.rendType == RENDTYPE_BAKE_SEL && !log.getAbort()) writeBakeOutputs();
  log.logMessage(0, 30000, "Render() done.\n");
  // The channel files do not depend on the host's bitmap: tobm may be null here, and
  // writeChannelFiles then records a last frame of size 0 by 0.
  if (!inMtlEdit() && !log.getAbort() &&
      (maxDistRend().jobSequenceData.params.output_flags & channelFilesFlag))
    writeChannelFiles(tobm);
  // The progress callback belongs to this call, so the log lets go of it before returning.
  log.setHostCallback(nullptr, 1);
  // An abort makes the frame fail even when the passes themselves returned 1.
  return rendered && !log.getAbort() ? 1 : 0;
}

void KRender::drawStamp(TimeValue t, Bitmap* bitmap) {
  IParamBlock2* system = getBlock(systemBlockId);
  if (!system->GetInt(system_frameStamp_on, t)) return;
  // A stamp that fails leaves the frame as rendered.
  runGuarded(&rendererLog(), 0, "Render stamp", StageFailure::goOn, [&] {
    // The settings are read at the frame's time, so animated values follow the frame. The frame
    // number is a whole division: at 160 ticks per frame, t = 800 gives frame 5.
    applyStamp(*this, bitmap, system->GetInt(system_frameStamp_fullWidth, t),
               system->GetInt(system_frameStamp_justify, t), system->GetStr(system_frameStamp_string, t), stampFont,
               t / GetTicksPerFrame(), getTimerSeconds(0));
  });
}

// Mask 1 stands for the even field, 2 for the odd one and 3 for both. With fieldOrder 0, t = 800
// and a frameDur of 160, mask 1 renders at 800 and mask 2 at 880.
int KRender::renderPasses(TimeValue t, Bitmap* bitmap, FrameRendParamsData& frame, ViewParams* view) {
  if (!rendParams.fieldRender) return RenderAtTime(t, 3, frame, view, bitmap, 1, 1);
  const int first = rendParams.fieldOrder == 0 ? 1 : 2;
  // When the first field fails, the second is not tried and the whole frame counts as failed.
  if (!RenderAtTime(t, first, frame, view, bitmap, 0, 1)) return 0;
  // 3 - first gives the other field: 2 after 1, and 1 after 2.
  return RenderAtTime(t + rendParams.frameDur / 2, 3 - first, frame, view, bitmap, 1, 0);
}

int KRender::RenderAtTime(TimeValue t, int fieldMask, FrameRendParamsData& frame, ViewParams* view,
                          Bitmap* bitmap, int lastPass, int firstPass) {
  KLMAXRendProg& log = rendererLog();
  log.logMessage(0, 30000, "Entering RenderAtTime(t=%i, fieldMask=%i)\n", t, fieldMask);
  log.logMessage(0, 20000, "Rendering frame at time %i", t);
  if (fieldMask == 1) log.logMessage(0, 20000, "Rendering even field");
  if (fieldMask == 2) log.logMessage(0, 20000, "Rendering odd field");
  log.increaseIndent();

  RendererSequenceData& data = maxDistRend().jobSequenceData;
  KUtils::FrameData& record = maxDistRend().jobFrameData;
  FrameSetup setup;
  setup.time = t;
  setup.frameParams = &frame;
  setup.lastPass = lastPass;
  // An explicit view replaces the view node altogether. Only without one do the stored view
  // parameters and the node describe the camera, the same rule as in fillJobFrameData.
  setup.view = view ? view : &viewParams;
  setup.viewNode = view ? nullptr : viewNode;
  setup.rendParams = &rendParams;
  setup.renderWidth = rendParams.width;
  setup.renderHeight = rendParams.height;
  setup.fieldMask = fieldMask;
  setup.bitmap = bitmap;
  setup.firstPass = firstPass;
  // Without a bitmap, or with one that has no storage, size and channel mask keep the defaults of
  // FrameSetup.
  if (bitmap && bitmap->Storage()) {
    setup.bitmapWidth = bitmap->Width();
    setup.bitmapHeight = bitmap->Height();
    setup.bitmapChannels = bitmapChannelMask(bitmap);
  }
  int filled;
  // In a distributed render the record comes from the request and not from setup. fillJobFrameData
  // has no arguments for the bitmap and the view, so they are handed over in passBitmap and
  // passView while getFrameData runs, and cleared afterwards so that no later fill uses a finished
  // pass's pointers.
  if (distributedRender) {
    MaxDistRend& distributed = maxDistRend();
    distributed.setJobRenderer(this);
    passBitmap = bitmap;
    passView = view;
    int request[KUtils::frameRequestWords];
    distributed.getFrameRequest(request);
    distributed.getFrameData(request);
    filled = jobFrameFilled;
    passBitmap = nullptr;
    passView = nullptr;
  } else {
    filled = fillFrameData(*this, data, record, setup);
  }
  // A half-filled frame record would render a view that does not exist: the pass stops here.
  if (!filled) {
    log.logMessage(0, 0, "Cannot render the view of node \"%s\": it is neither a camera nor a light.\n",
                   setup.viewNode ? setup.viewNode->GetName() : "");
    log.decreaseIndent();
    return 0;
  }
  // The region is half open, with x1 and y1 just past the last pixel: regionX 10 with a width of
  // 100 gives 10 to 110. A width of 0 gives x1 == x0, which the test before renderImage treats as
  // empty.
  const int x0 = record.regionX, y0 = record.regionY;
  const int x1 = x0 + record.regionWidth, y1 = y0 + record.regionHeight;
  record.frameBitmap = bitmap;
  record.lastPass = 1;
  // This must come before the core renders, or it would work on the new pixels instead of the
  // image left in the bitmap.
  if (bitmap)
    markPreviousImage(bitmap, getBlock(systemBlockId)->GetInt(system_previousRender), x0, y0, x1, y1,
                      fieldMask);

  Kelo* driver = getRenderDriver();
  log.logMessage(0, 30000, "Calling beginFrame().\n");
  log.increaseIndent();
  driver->beginFrame(record);
  log.decreaseIndent();
  log.logMessage(0, 30000, "Setting up DoneCallback.\n");
  // The callback is bound before renderImage, so it already has this pass's bitmap and field mask
  // when the image starts to render.
  doneCallback().bind(bitmap, distributedRender, fieldMask, &log);
  // The core renders the whole image for a region without pixels, so a region that misses the
  // image is not passed on.
  if (x1 > x0 && y1 > y0) {
    log.logMessage(0, 30000, "Rendering frame region (%i,%i)-(%i,%i).\n", x0, y0, x1, y1);
    log.increaseIndent();
    KUtils::KeloImageData image;
    driver->renderImage(image);
    log.decreaseIndent();
  } else {
    log.logMessage(0, 10000, "The render region lies outside the image; nothing is rendered.\n");
  }
  if (bitmap) bitmap->RefreshWindow();
  log.logMessage(0, 30000, "Calling endFrame().\n");
  log.increaseIndent();
  // Also runs when the region was empty and nothing was rendered, because beginFrame has already
  // opened the frame.
  driver->endFrame();
  log.decreaseIndent();
  log.logMessage(0, 30000, "Updating irradiance map info.\n");
  log.decreaseIndent();
  log.logMessage(0, 30000, "RenderAtTime() done.\n");
  // An empty region counts as success too. An abort is not looked at here; Render checks for it
  // after the passes.
  return 1;
}

// Each channel gets its own temporary bitmap, which is filled from the main frame buffer window,
// written and deleted before the next one. Failures are collected, so that the user sees one box
// at most.
void KRender::writeChannelFiles(Bitmap* bitmap) {
  KLMAXRendProg& log = rendererLog();
  const RendererSequenceData& data = maxDistRend().jobSequenceData;
  const KUtils::FrameData& frame = maxDistRend().jobFrameData;
  IParamBlock2* output = getBlock(frameBufferBlockId);
  // Both the cast and the division drop fractions, so the second field of a frame keeps its
  // frame's number: at 160 ticks per frame, 1600 and 1680 both give 10.
  const int frameNumber = static_cast<int>(frame.time) / GetTicksPerFrame();
  BitmapStorage* storage = bitmap ? bitmap->Storage() : nullptr;
  // Recorded before any file is tried, so the last frame is known even when no channel file gets
  // written.
  lastFrame.number = frameNumber;
  lastFrame.seconds = getTimerSeconds(0);
  lastFrame.width = storage ? storage->Width() : 0;
  lastFrame.height = storage ? storage->Height() : 0;

  const KUtils::RenderChannelList& list = data.renderChannels.channels;
  if (output->GetInt(output_splitgbuffer)) {
    log.setTitle("Writing output");
    // The total counts the list's entries, including those skipped below, so the progress can
    // jump.
    log.setTotal(static_cast<unsigned>(list.count));
    log.setProgress(0);
    log.startTimer();
  }
  auto* image = mainVFB ? static_cast<KUtils::KeloVFBImage*>(
                              mainVFB->findInterface(KUtils::KeloVFBImage::imageInterfaceId))
                        : nullptr;
  bool failed = false;
  for (int i = 0; i < list.count; i++) {
    KUtils::RenderChannel* channel = list[i];
    if (!channel) continue;
    // Colour and alpha have their own switches; the other channels are written whenever this
    // function runs.
    if (channel->getChannelId() == rgbColorChannelId && !output->GetInt(output_splitRGB)) continue;
    if (channel->getChannelId() == alphaChannelId && !output->GetInt(output_splitAlpha)) continue;
    // The picked bitmap supplies the output settings of every channel file. Without one there is
    // nothing to write with, and the channel is skipped without counting as a failure.
    auto* picked = static_cast<PBBitmap*>(output->GetReferenceTarget(output_splitbitmap));
    if (!picked) continue;
    // This is a copy, so the flags, type, size and name set below do not change the user's picked
    // settings.
    BitmapInfo info = picked->bi;
    info.SetFlags(MAP_HAS_ALPHA);
    info.SetType(outputBitmapType());
    info.SetWidth(data.outputOptions.imageWidth);
    info.SetHeight(data.outputOptions.imageHeight);
    info.SetAspect(data.outputOptions.pixelAspect);
    char name[512];
    // A channel without a name gives an empty string, and a name longer than 511 characters is
    // cut.
    std::snprintf(name, sizeof name, "%s", channel->getName() ? channel->getName() : "");
    char title[600];
    std::snprintf(title, sizeof title, "Writing output (%s)", name);
    log.setTitle(title);
    // Done after the title is built, so the log shows the name with its spaces and only the file
    // name gets underscores.
    std::replace(name, name + std::strlen(name), ' ', '_');
    char path[MAX_PATH], file[MAX_PATH], ext[MAX_PATH];
    BMMSplitFilename(output->GetStr(output_splitfilename), path, file, ext);
    char fileName[4 * MAX_PATH];
    // The extension brings its own dot. With shot.exr as the output name, the channel "Z depth" at
    // frame 12 becomes shot.Z_depth.0012.exr in the same folder.
    std::snprintf(fileName, sizeof fileName, "%s%s.%s.%04i%s", path, file, name, frameNumber, ext);
    // The test needs the finished name, since the channel's name is part of it. A refused file is
    // logged and skipped, and does not count as a failed output.
    if (!serverMayWrite(fileName)) {
      log.logMessage(0, 10000, "The channel file %s lies outside this render server's drives; it is not written.\n",
                     fileName);
      continue;
    }
    info.SetName(fileName);
    Bitmap* target = TheManager->Create(&info);
    if (!target) {
      // A channel file that cannot be made is a failed output, not a silent gap.
      failed = true;
      // Ends the loop, so the remaining channels are not tried, whereas a failed open or write
      // goes on with the next channel.
      break;
    }
    target->CreateChannels(BMM_CHAN_REALPIX);
    if (target->OpenOutput(&info) != BMMRES_SUCCESS) {
      failed = true;
    } else {
      // The channel is chosen by its position in the list, so i has to keep counting over skipped
      // entries.
      copyVFBChannel(i, image, target);
      if (writeOutput(target, info) != BMMRES_SUCCESS) failed = true;
      target->Close(&info);
    }
    // The bitmap was created in this round and is released whether or not its output opened.
    target->DeleteThis();
    log.setProgress(static_cast<unsigned>(i));
  }
  log.stopTimer();
  if (failed) reportFailedOutputs(netServer);
}

// Without a bake node, or when the node has no bake properties, bake is null and the loop does not
// run. The bitmaps belong to the bake elements and stay alive until Close, so unlike the channel
// bitmaps they are not deleted here.
void KRender::writeBakeOutputs() {
  INode* node = maxDistRend().jobSequenceData.bakeNode;
  auto* bake =
      node ? static_cast<NodeBakeProperties*>(node->GetInterface(NODE_BAKE_PROPERTIES_INTERFACE)) : nullptr;
  bool failed = false;
  for (int i = 0; bake && i < bake->GetNBakeElements(); i++) {
    BakeElement* element = bake->GetBakeElement(i);
    Bitmap* image = element->GetRenderBitmap();
    // An element with an empty file name or without a bitmap has nothing to save and is not a
    // failure.
    if (!element->GetFileName()[0] || !image) continue;
    BitmapInfo info(element->GetFileName());
    // A texture that is not saved is a failed output, reported as the frame's outputs are.
    if (image->OpenOutput(&info) != BMMRES_SUCCESS || writeOutput(image, info) != BMMRES_SUCCESS) failed = true;
    image->Close(&info);
  }
  if (failed) reportFailedOutputs(netServer);
}
