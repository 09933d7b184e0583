// KRender's distributed paths: the client scene, and the sequence and frame records of a
// distributed job, on the client as on a render server.
#include "renderer/krender.h"

#include "driver/framedata.h"
#include "foundation/klmaxrendprog.h"
#include "host/coreinterface.h"
#include "renderer/framedatafill.h"
#include "renderer/framerendparamsdata.h"
#include "renderer/framerequest.h"
#include "renderer/krendermodule.h"
#include "renderer/maxdistrend.h"
#include "renderer/renderersequencedata.h"

#include <string>

// The save command writes to the host's current file path, so the path is pointed at the client
// file for one save and then put back.
void KRender::saveClientScene() {
  Interface* host = GetCOREInterface();
  MaxDistRend& distributed = maxDistRend();
  // A scene without a path is saved under its own name first, so that the path read next is the
  // one to restore after the copy.
  if (host->GetCurFilePath().empty()) host->ExecuteCommand(FILE_SAVE_COMMAND);
  const std::string path = host->GetCurFilePath();
  const BOOL saveRequired = host->IsSaveRequired();
  distributed.useGeneratedClientSceneFile();
  host->setCurFilePath(distributed.getSceneClientFile());
  host->ExecuteCommand(FILE_SAVE_COMMAND);
  host->setCurFilePath(path.c_str());
  // The flag was read before the copy was saved, so changes that are not yet in the user's own
  // file still count as unsaved.
  host->SetSaveRequiredFlag(saveRequired, TRUE);
}

void KRender::fillJobSequenceData(RendererSequenceData& data) {
  data.progress = &rendererLog();
  data.sceneRoot = openScene ? openScene : GetCOREInterface()->GetRootNode();
  data.cameraNode = viewNode;
  data.defaultLights = openLights;
  data.numDefaultLights = openLightCount;
  extractRendParams(data, rendParams);
  setupSequenceParams(data.params, rendParams);
  extractSequenceData(data);
  // This comes after extractSequenceData, which sets the thread count itself and would otherwise
  // overwrite the 1.
  if (!GetCOREInterface()->GetRendMultiThread()) data.numThreads = 1;
}

void KRender::fillJobFrameData(KUtils::FrameData& frame, const int* request) {
  const FrameRendParamsData frameParamsCopy = frameParamsOfRequest(request);
  FrameSetup setup;
  setup.time = request[frameRequestTimeWord];
  setup.frameParams = &frameParamsCopy;
  // A running pass with an explicit view uses that view and no node; otherwise the renderer's own
  // view parameters go together with the view node.
  setup.view = passView ? passView : &viewParams;
  setup.viewNode = passView ? nullptr : viewNode;
  setup.rendParams = &rendParams;
  setup.renderWidth = rendParams.width;
  setup.renderHeight = rendParams.height;
  setup.bitmap = passBitmap;
  setup.bitmapWidth = request[frameRequestWidthWord];
  setup.bitmapHeight = request[frameRequestHeightWord];
  // The function returns nothing, so the result stays in jobFrameFilled, where RenderAtTime picks
  // it up.
  jobFrameFilled = fillFrameData(*this, maxDistRend().jobSequenceData, frame, setup);
}
