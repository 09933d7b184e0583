// KRender's sequence record: the chains of routines that turn the host's render parameters and
// the settings blocks into the module's sequence record, and the renderer's requirements.
#include "renderer/krender.h"

#include "driver/renderelementhook.h"
#include "foundation/klmaxrendprog.h"
#include "host/coreinterface.h"
#include "host/effect.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/nodebakeproperties.h"
#include "host/paramblock.h"
#include "host/renderelement.h"
#include "raycast/rayserver.h"
#include "renderer/bakebitmapholder.h"
#include "renderer/donecb.h"
#include "renderer/filterkerneladapter.h"
#include "renderer/krendermodule.h"
#include "renderer/maxdistrend.h"
#include "renderer/mtleditenvmap.h"
#include "renderer/pixelboxfilter.h"
#include "renderer/renderersequencedata.h"
#include "renderer/sequenceparamstable.h"

#include <strings.h>

#include <cstring>

namespace {

using namespace settings;

// The render parameters' extension command that turns their render elements off.
constexpr int noRenderElementsCommand = 200;
// Requirement 2's irradiance-map mode: the prepass of an animation.
constexpr int animationPrepassMode = 6;

// The copy comes from new[], so whoever holds it must free it with delete[]. text must not be
// null, because strlen reads it at once.
char* copyText(const char* text) {
  char* copy = new char[std::strlen(text) + 1];
  std::strcpy(copy, text);
  return copy;
}

// The environment of one kind of ray: the host's map while the kind's switch is off; else the
// kind's own map when its map switch is on, else none (its colour applies).
Texmap* environmentOf(IParamBlock2& block, Texmap* hostMap, ParamID on, ParamID mapOn, ParamID map) {
  if (!block.GetInt(on)) return hostMap;
  return block.GetInt(mapOn) ? static_cast<Texmap*>(block.GetReferenceTarget(map)) : nullptr;
}

}  // namespace

// First step of the chain in setSequenceData. It stores the host's environment map and the render
// elements that extractSequenceData reads later, so it must run before that method. rp is both
// input and output: when the frame buffer settings give their own size, rp.width and rp.height are
// overwritten with it.
void KRender::extractRendParams(RendererSequenceData& data, RendParams& rp) {
  KLMAXRendProg& log = rendererLog();
  log.logMessage(0, 30000, "Extracting sequence data from RendParams.\n");
  data.environmentMap = rp.envMap;
  data.atmosphere = rp.atmos;
  data.renderEffect = rp.effect;
  data.toneOperator = rp.pToneOp;
  data.reserved5 = 0;
  // The mask starts from zero on every extraction, so channels asked for by an earlier effect do
  // not linger.
  gbufferChannelMask = 0;
  if (rp.effect) gbufferChannelMask |= rp.effect->GBufferChannelsRequired(0);
  KUtils::RenderChannelList& list = data.renderChannels.channels;
  // Emptied first, as the list lives on in the record; without this a second extraction would
  // append colour and alpha again.
  list.setCount(0);
  list.append(channels.find(rgbColorChannelId));
  list.append(channels.find(alphaChannelId));
  data.overrideMtl =
      static_cast<Mtl*>(getBlock(globalSwitchesBlockId)->GetReferenceTarget(options_overrideMtl_mtl));
  data.overrideExcludes = &overrideExcludes;
  // This assignment comes before the frame buffer's size can replace rp.width and rp.height, so
  // the stored parameters keep the size the host asked for.
  data.rendParams = rp;
  data.renderElements = rp.Execute(noRenderElementsCommand) ? nullptr : rp.GetRenderElementMgr();
  // Texture baking does not use the host's element manager. The elements come from a holder built
  // for the first selected node, or stay null when there is no selection or no bake properties.
  // The record only borrows the holder, which bakeHolder keeps alive until the next bake replaces
  // it.
  if (rp.rendType == RENDTYPE_BAKE_SEL || rp.rendType == RENDTYPE_BAKE_SEL_CROP) {
    data.renderElements = nullptr;
    bakeHolder.reset();
    Interface* host = GetCOREInterface();
    data.bakeNode = host->GetSelNodeCount() > 0 ? host->GetSelNode(0) : nullptr;
    auto* bake = data.bakeNode ? static_cast<NodeBakeProperties*>(
                                     data.bakeNode->GetInterface(NODE_BAKE_PROPERTIES_INTERFACE))
                               : nullptr;
    // Map channel 3 is the fallback when no node is selected or the node answers no bake
    // properties.
    data.bakeMapChannel = bake ? bake->GetBakeMapChannel() : 3;
    if (bake) {
      bakeHolder = std::make_unique<BakeBitmapHolder>(*bake, rp.width, rp.height);
      data.renderElements = bakeHolder.get();
    }
  }
  data.force2Sided = rp.force2Side;
  data.renderHidden = rp.rendHidden;
  data.useDisplacement = rp.useDisplacement;
  KUtils::OutputOptionsExtension& output = data.outputOptions;
  // A material editor render takes its size straight from rp with square pixels and returns here,
  // so the System and frame buffer blocks have no say in it.
  if (rp.inMtlEdit) {
    data.workInCameraSpace = 1;
    data.instancedObjects = 0;
    data.reserved6 = 0;
    output.imageWidth = data.outputWidth = rp.width;
    output.imageHeight = data.outputHeight = rp.height;
    output.pixelAspect = 1.0f;
    return;
  }
  IParamBlock2* system = getBlock(systemBlockId);
  IParamBlock2* frameBuffer = getBlock(frameBufferBlockId);
  data.workInCameraSpace = system->GetInt(system_workInCameraSpace);
  data.instancedObjects = system->GetInt(system_instancedObjects);
  // The host's size is noted before rp may be changed below.
  data.hostOutputWidth = rp.width;
  data.hostOutputHeight = rp.height;
  const bool outputOn = frameBuffer->GetInt(output_on) != 0;
  // The frame buffer's own size counts only when output_on is set and output_getsetsfrommax is
  // not. With the host at 640 x 480 and the block at 800 x 600, rp, the output options and
  // outputWidth/outputHeight then become 800 x 600, while hostOutputWidth and hostOutputHeight
  // stay 640 and 480. In the other cases all of them are 640 x 480.
  if (frameBuffer->GetInt(output_getsetsfrommax) || !outputOn) {
    output.imageWidth = rp.width;
    output.imageHeight = rp.height;
    output.pixelAspect = GetCOREInterface()->GetRendPixelAspect();
  } else {
    output.imageWidth = rp.width = frameBuffer->GetInt(output_width);
    output.imageHeight = rp.height = frameBuffer->GetInt(output_height);
    output.pixelAspect = frameBuffer->GetFloat(output_aspect);
  }
  data.timeStart = 0.0;
  data.outputWidth = output.imageWidth;
  data.outputHeight = output.imageHeight;
  // The reciprocal of the ticks in a frame: at 160 ticks per frame the scale is 0.00625.
  output.frameTimeScale = 1.0f / GetTicksPerFrame();
  // The record owns this array and the file name below, so the old ones are freed before they are
  // replaced. Both must therefore be null or come from new[].
  delete[] output.timeSamples;
  output.numTimeSamples = 2;
  output.timeSamples = new int[2]{0, 0};
  delete[] output.rawImageFileName;
  output.rawImageFileName = nullptr;
  const char* rawFile = frameBuffer->GetStr(output_rawFileName);
  // The name stays null unless the frame buffer is on, raw saving is on and a name is set. It is
  // copied so that the record can free it on the next extraction.
  if (outputOn && frameBuffer->GetInt(output_saveRawFile) && rawFile)
    output.rawImageFileName = copyText(rawFile);
}

// Reads the blocks through a lookup by id, then adjusts the result for baking. The adjustment
// touches params only, so the user's setting in the block is unchanged.
void KRender::setupSequenceParams(KUtils::KeloSequenceParams& params, RendParams& rp) {
  KLMAXRendProg& log = rendererLog();
  log.logMessage(0, 30000, "Setting up Kelo parameters for frame rendering.\n");
  readSequenceParams(params, [this](BlockID id) { return getBlock(id); }, GetTicksPerFrame());
  // Only a bias of exactly 0.0 is replaced: 0.0 becomes 0.001, while 0.0005 stays as the user set
  // it.
  if (params.options_ray_bias == 0.0f && rp.rendType == RENDTYPE_BAKE_SEL) {
    constexpr float bakeBias = 0.001f;
    params.options_ray_bias = bakeBias;
    log.logMessage(0, 10000, "Secondary rays bias is 0.0 in texture baking mode; using %g instead.\n",
                   0.001);
  }
}

void KRender::readAutoSaveNames(KUtils::KeloSequenceParams& params) {
  readAutoSaveFileNames(params, [this](BlockID id) { return getBlock(id); });
}

// Relies on the earlier steps: environmentMap and renderElements from extractRendParams, and the
// region sequence number from setupSequenceParams. Run before them, it would work with the values
// of the previous extraction.
void KRender::extractSequenceData(RendererSequenceData& data) {
  KLMAXRendProg& log = rendererLog();
  log.logMessage(0, 30000, "Extracting sequence data from KRender.\n");
  data.filterKernel = filterKernel;
  data.renderer = this;
  data.autoSaveNames = this;
  if (distributedRender) {
    data.renderHosts = &renderHosts;
    data.distributedRenderer = &maxDistRend();
  }
  IParamBlock2& environment = *getBlock(environmentBlockId);
  data.giEnvironment = environmentOf(environment, data.environmentMap, environment_gi_on,
                                     environment_gi_map_on, environment_gi_map);
  data.reflectEnvironment = environmentOf(environment, data.environmentMap, environment_rr_on,
                                          environment_rr_map_on, environment_rr_map);
  // Refraction shares the reflection environment unless both environment_rr_on and
  // environment_refract_on are set. With both set it takes its own map, or null when its map
  // switch is off. With rr_on off, all of this falls back to the host's map, even if refract_on is
  // set.
  data.refractEnvironment = data.reflectEnvironment;
  if (environment.GetInt(environment_rr_on) && environment.GetInt(environment_refract_on))
    data.refractEnvironment =
        environment.GetInt(environment_refract_map_on)
            ? static_cast<Texmap*>(environment.GetReferenceTarget(environment_refract_map))
            : nullptr;
  data.reserved0 = data.reserved1 = data.reserved2 = nullptr;
  data.threadManager = threadManager;
  // Replaces the 0.0 start time that extractRendParams stored with the host's animation range.
  const Interval range = GetCOREInterface()->GetAnimRange();
  data.timeStart = range.Start();
  data.timeEnd = range.End();

  // The record owns its image filter, so the old one goes before a new one is chosen. No filter is
  // set when the image is not rendered, the kernel adapter when filtering is on and a kernel
  // exists, and otherwise a pixel box filter.
  delete data.imageFilter;
  if (getBlock(globalSwitchesBlockId)->GetInt(options_dontRenderImage))
    data.imageFilter = nullptr;
  else if (getBlock(imageSamplerBlockId)->GetInt(filter_on) && filterKernel)
    data.imageFilter = new FilterKernelAdapter(filterKernel);
  else
    data.imageFilter = new PixelBoxFilter(0.5f);

  // Both stay null for a view without a node. The node is evaluated at the start of the animation
  // range, not at the current frame, and renderCamera is also null when the object does not answer
  // the interface.
  cameraObject = nullptr;
  data.renderCamera = nullptr;
  if (viewNode) {
    cameraObject = viewNode->EvalWorldState(range.Start()).obj;
    if (cameraObject)
      data.renderCamera =
          static_cast<KUtils::RenderCamera*>(cameraObject->GetInterface(renderCameraInterfaceId));
  }
  doneCallback().setRenderer(this);
  data.regionDoneCallback = &doneCallback();
  data.regionSequence = regionSequences.find(data.params.system_region_sequence);
  data.numThreads = renderThreads();
  // Runs last because each hook is handed the whole record and should find the fields above filled
  // in.
  registerRenderElements(data);
}

// Answers 0 for multithreading without a fixed count, else the number of threads. Quiet mode
// overrides the setting: with system_numThreads at 4 the answer is 4 normally and 0 in quiet mode.
// A setting of 0 follows the host's switch, giving 0 when it is on and 1 when it is off.
int KRender::renderThreads() {
  KLMAXRendProg& log = rendererLog();
  Interface* host = GetCOREInterface();
  const int n = getBlock(systemBlockId)->GetInt(system_numThreads);
  if (n == -1 || host->GetQuietMode()) {
    log.logMessage(0, 30000, "Forcing multithreading\n");
    return 0;
  }
  if (n == 0) {
    const int multithreaded = host->GetRendMultiThread() ? 1 : 0;
    log.logMessage(0, 30000, "Multithreaded: %i\n", multithreaded);
    return multithreaded ? 0 : 1;
  }
  log.logMessage(0, 30000, "Forcing %i threads\n", n);
  return n;
}

// Elements that do not answer the hook interface are logged and passed over, so foreign elements
// do no harm. The interface is released after use whether or not the hook was enabled.
void KRender::registerRenderElements(RendererSequenceData& data) {
  IRenderElementMgr* elements = data.renderElements;
  if (!elements) return;
  KLMAXRendProg& log = rendererLog();
  const int count = elements->NumRenderElements();
  log.logMessage(0, 30000, "A render elements manager with %i elements detected\n", count);
  log.increaseIndent();
  for (int i = 0; i < count; i++) {
    IRenderElement* element = elements->GetRenderElement(i);
    if (!element) continue;
    const char* name = element->ElementName();
    log.logMessage(0, 30000, "Render element: %s\n", name ? name : "");
    void* answer = element->GetInterface(RenderElementHookInterfaceId);
    if (!answer) continue;
    RenderElementHook* hook = static_cast<RenderElementHook*>(answer);
    if (hook->isEnabled()) hook->registerChannel(&data);
    element->ReleaseInterface(RenderElementHookInterfaceId, answer);
  }
  log.decreaseIndent();
}

// The counterpart of setupSequenceParams for the material editor: it passes no settings block on,
// only the editor's antialiasing switch.
void KRender::setupMtlEditParams(KUtils::KeloSequenceParams& params, RendParams& rp) {
  rendererLog().logMessage(0, 30000, "Setting up Kelo parameters for material editor rendering.\n");
  setMtlEditSequenceParams(params, rp.mtlEditAA != FALSE);
}

// Takes the place of extractSequenceData for material editor renders, and likewise needs
// environmentMap and params filled first. It reads no animation range, camera or thread setting.
void KRender::extractMtlEditSequenceData(RendererSequenceData& data) {
  rendererLog().logMessage(0, 30000,
                           "Extracting sequence data for material editor rendering from KRender.\n");
  data.filterKernel = nullptr;
  data.renderer = this;
  data.autoSaveNames = this;
  Texmap* environment = nullptr;
  // The map is wrapped in the editor's environment object, which serves GI, reflection and
  // refraction alike. Without a source map all three stay null.
  if (data.environmentMap) {
    mtlEditEnvmap().setSourceMap(data.environmentMap);
    environment = &mtlEditEnvmap();
  }
  data.giEnvironment = data.reflectEnvironment = data.refractEnvironment = environment;
  data.mtlEditRender = 1;
  delete data.imageFilter;
  data.imageFilter = nullptr;
  data.reserved0 = data.reserved1 = data.reserved2 = nullptr;
  data.rayServer = rayServer.get();
  data.timeStart = 0.0;
  data.timeEnd = 1.0;
  data.threadManager = threadManager;
  doneCallback().setRenderer(this);
  data.regionDoneCallback = &doneCallback();
  data.regionSequence = regionSequences.find(data.params.system_region_sequence);
}

// Runs the whole chain for a normal render with parameters fetched from the host, and answers 1.
// The order matters: the parameters first, then the settings, then the parts that depend on both.
int KRender::setSequenceData(RendererSequenceData* data) {
  Interface* host = GetCOREInterface();
  data->sceneRoot = host->GetRootNode();
  data->cameraNode = viewNode;
  data->defaultLights = nullptr;
  data->numDefaultLights = 0;
  // Cleared here because extractRendParams sets the node only when baking.
  data->bakeNode = nullptr;
  RendParams rp;
  host->SetupRendParams(rp, nullptr, RENDTYPE_NORMAL);
  // Must happen before the extraction, since the host's map is the fallback for GI, reflection and
  // refraction.
  if (!host->GetUseEnvironmentMap()) rp.envMap = nullptr;
  extractRendParams(*data, rp);
  setupSequenceParams(data->params, rp);
  extractSequenceData(*data);
  return 1;
}

bool KRender::hasRequirement(int requirement) {
  switch (requirement) {
    case 0:
      return true;
    case 1:
      return getBlock(frameBufferBlockId)->GetInt(output_on) != 0;
    // True only when GI is on, the primary type is 0 and the irradiance map is in the prepass
    // mode, all three together.
    case 2:
      return getBlock(giBlockId)->GetInt(gi_on) && getBlock(giBlockId)->GetInt(gi_primary_type) == 0 &&
             getBlock(irradianceMapBlockId)->GetInt(adv_irradmap_mode) == animationPrepassMode;
    // True when the block forces it or this is not the host's current renderer. Otherwise the
    // output file's extension decides, in any case of letters: "shot.EXR" gives true, "shot.png"
    // false.
    case 3: {
      if (getBlock(frameBufferBlockId)->GetInt(output_force32bit_3dsmax_vfb)) return true;
      Interface* host = GetCOREInterface();
      if (host->GetCurrentRenderer() != this) return true;
      const char* name = host->GetRendOutputFilename();
      const char* dot = std::strrchr(name, '.');
      // A name with no dot, or with its only dot in first place such as ".exr", has no extension
      // to judge by.
      if (!dot || dot == name) return false;
      return strcasecmp(dot, ".exr") == 0 || strcasecmp(dot, ".hdr") == 0 || strcasecmp(dot, ".rad") == 0;
    }
    default:
      return false;
  }
}
