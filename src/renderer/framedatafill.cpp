/*
 * Fills the core's frame record for one frame or field from the host's frame parameters, the
 * renderer's settings blocks and a view, which is either a camera or light node or plain view
 * parameters. fillFrameData works in a fixed order: times and colours, output and image sizes, the
 * view, and last the crop window and region, which need the sizes and scale factors found before.
 * It also changes the sequence, adding the channels the bitmap asks for and, for a cropped render
 * to the renderer's own output, setting the image size. It returns 1, or 0 with the frame only
 * partly filled when there is no usable view.
 */
#include "renderer/framedatafill.h"

#include "driver/framedata.h"
#include "driver/hostvalues.h"
#include "foundation/klmaxrendprog.h"
#include "host/bitmap.h"
#include "host/camera.h"
#include "host/inode.h"
#include "host/lightobject.h"
#include "host/paramblock.h"
#include "renderer/bitmapoutput.h"
#include "renderer/framerendparamsdata.h"
#include "renderer/gbufferchannel.h"
#include "renderer/krender.h"
#include "renderer/krendermodule.h"
#include "renderer/renderersequencedata.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

using namespace settings;

constexpr float pi = 3.14159265f;
constexpr float degrees = pi / 180.0f;
// What a light's view takes as its far clip and focus distance.
constexpr float lightFarClip = 1e18f;
constexpr float lightTargetDistance = 200.0f;

// The renderer's channel that a bitmap G-buffer channel asks for, in the order they are added.
struct BitmapChannel {
  ULONG bit;
  int channelId;
};

constexpr BitmapChannel bitmapChannels[] = {
    {BMM_CHAN_NODE_ID, nodeIdChannelId},       {BMM_CHAN_MTL_ID, materialIdChannelId},
    {BMM_CHAN_COLOR, materialColorChannelId},  {BMM_CHAN_TRANSP, materialTransparencyChannelId},
    {BMM_CHAN_VELOC, velocityChannelId},       {BMM_CHAN_WEIGHT, subPixelWeightChannelId},
    {BMM_CHAN_REALPIX, unclampedColorChannelId}, {BMM_CHAN_UV, uvCoordsChannelId},
};

KUtils::Color toCoreColor(const float c[3]) { return KUtils::Color(c[0], c[1], c[2]); }

KUtils::Color toCoreColor(const Color& c) { return KUtils::Color(c.r, c.g, c.b); }

// A channel already listed is left alone, so frames of one sequence can ask for the same channels
// again without duplicates.
void addChannel(KUtils::RenderChannelList& list, const GBufferChannels& channels, int channelId) {
  if (findRenderChannel(list, channelId) < 0) list.append(channels.find(channelId));
}

void addBitmapChannels(KUtils::RenderChannelList& list, const GBufferChannels& channels, ULONG mask) {
  for (const BitmapChannel& channel : bitmapChannels) {
    if (!(mask & channel.bit)) continue;
    addChannel(list, channels, channel.channelId);
    // The weight of a pixel's layers is read against its transparency.
    if (channel.bit == BMM_CHAN_WEIGHT) addChannel(list, channels, materialTransparencyChannelId);
  }
}

// The frame's view from a camera or light node. False for any other object.
struct NodeView {
  // The defaults matter for lights, which set just their angle or their orthographic fields and
  // keep the rest. A camera overwrites all but orthoScale and explicitScale.
  float fov = pi / 2;
  float envNear = 0.0f, envFar = lightFarClip;
  int manualClip = 0;
  float clipNear = 0.0f, clipFar = lightFarClip;
  int orthographic = 0;
  float orthoScale = 1.0f;
  int explicitScale = 0;
  float targetDistance = lightTargetDistance;
};

// Measures between the origins of the node and its target at time t; otherwise is the answer for a
// node without a target.
float distanceToTarget(INode* node, TimeValue t, float otherwise) {
  INode* target = node->GetTarget();
  if (!target) return otherwise;
  return (node->GetObjectTM(t).GetTrans() - target->GetObjectTM(t).GetTrans()).Length();
}

// On false, which also covers a node whose object evaluates to null, fillFrameData gives up and
// returns 0.
bool viewFromNode(INode* node, TimeValue t, NodeView& view) {
  Object* object = node->EvalWorldState(t).obj;
  if (!object) return false;
  KLMAXRendProg& log = rendererLog();
  Interval valid = FOREVER;
  if (object->SuperClassID() == CAMERA_CLASS_ID) {
    log.logMessage(0, 30000, "Extracting frame data from node (%s).\n", node->GetName());
    log.logMessage(0, 20000, "Rendering from camera %s", node->GetName());
    auto* camera = static_cast<CameraObject*>(object);
    // Must come before EvalCameraState, so that the tdist read below follows the target's position
    // at t.
    camera->UpdateTargDistance(t, node);
    CameraState state;
    camera->EvalCameraState(t, valid, &state);
    view.fov = state.fov;
    view.envNear = state.nearRange;
    view.envFar = state.farRange;
    view.manualClip = state.manualClip;
    view.clipNear = state.hither;
    view.clipFar = state.yon;
    view.orthographic = state.isOrtho ? 1 : 0;
    view.targetDistance = state.tdist;
    return true;
  }
  if (object->SuperClassID() == LIGHT_CLASS_ID) {
    log.logMessage(0, 30000, "Extracting frame data from node (%s).\n", node->GetName());
    log.logMessage(0, 20000, "Rendering from light %s", node->GetName());
    LightState state;
    static_cast<LightObject*>(object)->EvalLightState(t, valid, &state);
    if (state.type == SPOT_LGT) {
      // For a spot light fallsize is an angle in degrees: 90 gives a fov of about 1.571.
      view.fov = state.fallsize * degrees;
    } else {
      // A light without a target looks as far as its nominal target distance.
      view.orthographic = 1;
      // For other lights fallsize is a width, set against the distance: 100 without a target gives
      // 100 / 200 = 0.5.
      view.orthoScale = state.fallsize / distanceToTarget(node, t, lightTargetDistance);
      view.explicitScale = 1;
    }
    return true;
  }
  return false;
}

// Region words may be any int: a span is taken without overflow, and a pixel count is held to a
// range that the region's later sums cannot overflow (NaN gives its lower end).
float span(int low, int high) { return static_cast<float>(static_cast<int64_t>(high) - low); }

// Converting a float beyond the range of int64_t is undefined, so v is limited to 2^60 either way
// before the cast.
int64_t pixelCount(float v) {
  constexpr float limit = 0x1p60f;
  return static_cast<int64_t>(v > -limit ? (v < limit ? v : limit) : -limit);
}

// Saturates where a plain cast would wrap: 3000000000 becomes 2147483647.
int toInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

}  // namespace

// setup.frameParams and setup.rendParams must not be null. The bitmap may be, which leaves image
// sizes taken from it at 0. When both a view node and a view are given, the node wins.
int fillFrameData(KRender& renderer, RendererSequenceData& sequence, KUtils::FrameData& frame,
                  const FrameSetup& setup) {
  KLMAXRendProg& log = rendererLog();
  const TimeValue t = setup.time;
  const int tpf = GetTicksPerFrame();
  const FrameRendParamsData& params = *setup.frameParams;
  const RendParams& rp = *setup.rendParams;
  IParamBlock2* camera = renderer.getBlock(cameraBlockId);
  IParamBlock2* output = renderer.getBlock(frameBufferBlockId);
  const bool mtlEdit = rp.inMtlEdit != FALSE;

  log.logMessage(0, 30000, "Setting up frame data.\n");
  log.logMessage(0, 30000, "Extracting frame data from FrameParams.\n");
  frame.time = t;
  // Integer division: at 160 ticks per frame, tick 800 is frame 5 and so is tick 900.
  frame.frameNumber = t / tpf;
  frame.bitmapWidth = setup.bitmapWidth;
  frame.bitmapHeight = setup.bitmapHeight;
  frame.gbufferChannelMask = static_cast<int>(setup.bitmapChannels);
  frame.frameBitmap = nullptr;
  frame.lastPass = setup.lastPass;

  // The host's region holds unless the renderer's own output is on with a non-zero render type,
  // outside the material editor; then the region comes from the output block.
  int xmin = params.regxmin, xmax = params.regxmax, ymin = params.regymin, ymax = params.regymax;
  if (output->GetInt(output_renderType) && !mtlEdit && output->GetInt(output_on)) {
    xmin = output->GetInt(output_regxmin, t);
    xmax = output->GetInt(output_regxmax, t);
    ymin = output->GetInt(output_regymin, t);
    ymax = output->GetInt(output_regymax, t);
  }
  addBitmapChannels(sequence.renderChannels.channels, renderer.getChannels(), setup.bitmapChannels);

  const float duration = camera->GetFloat(moblur_duration, t);
  const float center = camera->GetFloat(moblur_intervalCenter, t);
  // Duration and centre are in frames, the shutter times in ticks. At t = 800 with 160 ticks per
  // frame, duration 0.5 and centre 0.25, the shutter is open from 800 to 880.
  frame.shutterStart = t + (center - 0.5 * duration) * tpf;
  frame.shutterEnd = t + (0.5 * duration + center) * tpf;
  frame.ambient = toCoreColor(params.ambient);
  frame.background = toCoreColor(params.background);
  frame.globalLightLevel = toCoreColor(params.globalLightLevel);

  log.logMessage(0, 30000, "Extracting frame data from KRender Environment params.\n");
  IParamBlock2* environment = renderer.getBlock(environmentBlockId);
  auto environmentColor = [&](ParamID color, ParamID multiplier) {
    return toCoreColor(environment->GetColor(color, t)) * environment->GetFloat(multiplier, t);
  };
  const bool rrOn = environment->GetInt(environment_rr_on, t) != 0;
  // An override that is switched off falls back to the host's background colour, set above.
  frame.giColor = environment->GetInt(environment_gi_on, t)
                      ? environmentColor(environment_gi_color, environment_gi_color_multiplier)
                      : frame.background;
  frame.reflectColor = rrOn ? environmentColor(environment_rr_color, environment_rr_color_multiplier)
                            : frame.background;
  // Refraction falls back in two steps: to the background if the reflection and refraction
  // override is off, and to the reflection colour if just its own switch is off. reflectColor must
  // therefore be set first.
  frame.refractColor =
      !rrOn ? frame.background
      : environment->GetInt(environment_refract_on, t)
          ? environmentColor(environment_refract_color, environment_refract_color_multiplier)
          : frame.reflectColor;

  log.logMessage(0, 30000, "Extracting frame data for fields.\n");
  const bool field = setup.fieldMask == 1 || setup.fieldMask == 2;
  float sx = 1.0f, sy = 1.0f;
  // A zero width or height in the render parameters counts as not given.
  frame.outputWidth = rp.width ? rp.width : setup.renderWidth;
  frame.outputHeight = rp.height ? rp.height : setup.renderHeight;
  frame.pixelAspect = setup.bitmap ? bitmapAspect(setup.bitmap) : sequence.outputOptions.pixelAspect;
  frame.targetBitmap = setup.bitmap;
  // Three cases set the sizes: the renderer's own output uses the sequence's, a material-editor
  // render takes both image and output size from the bitmap, and any other render takes just the
  // image size from it. sx and sy differ from 1 only in the first case.
  if (sequence.params.output_on && !sequence.mtlEditRender) {
    frame.outputWidth = sequence.outputWidth;
    frame.outputHeight = sequence.outputHeight;
    const int renderWidth = sequence.hostOutputWidth ? sequence.hostOutputWidth : setup.renderWidth;
    const int renderHeight = sequence.hostOutputHeight ? sequence.hostOutputHeight : setup.renderHeight;
    // The region is given in pixels of the host's output size and scaled to the renderer's: 640
    // against 1280 gives sx = 2, so columns 100 to 200 become 200 to 400.
    sx = static_cast<float>(sequence.outputWidth) / renderWidth;
    sy = static_cast<float>(sequence.outputHeight) / renderHeight;
    frame.pixelAspect = sequence.outputOptions.pixelAspect;
    frame.targetBitmap = nullptr;
    // A cropped image is as large as its region, with part pixels dropped: a span of 101 at sx =
    // 1.5 gives 151. This precedes the copy into the frame below, and the size stays in the
    // sequence afterwards.
    if (rp.rendType == RENDTYPE_REGIONCROP) {
      sequence.outputOptions.imageWidth = toInt(pixelCount(std::floor(sx * span(xmin, xmax))));
      sequence.outputOptions.imageHeight = toInt(pixelCount(std::floor(sy * span(ymin, ymax))));
    }
    frame.imageWidth = sequence.outputOptions.imageWidth;
    frame.imageHeight = sequence.outputOptions.imageHeight;
  } else if (sequence.mtlEditRender) {
    frame.imageWidth = frame.outputWidth = setup.bitmap ? setup.bitmap->Width() : 0;
    frame.imageHeight = frame.outputHeight = setup.bitmap ? setup.bitmap->Height() : 0;
  } else {
    frame.imageWidth = setup.bitmap ? setup.bitmap->Width() : 0;
    frame.imageHeight = setup.bitmap ? setup.bitmap->Height() : 0;
  }
  // A field has half the rows, each standing for twice the height, so the pixel aspect halves as
  // well to keep the picture's shape. Both 480 and 481 rows give 240.
  if (field) {
    frame.pixelAspect *= 0.5f;
    frame.imageHeight /= 2;
    frame.outputHeight /= 2;
  }

  if (setup.viewNode) {
    NodeView view;
    if (!viewFromNode(setup.viewNode, t, view)) return 0;
    // The position is that of the opening shutter, while the lens values above are those of time
    // t. Scale is removed before inverting, so that neither matrix carries the node's scaling.
    Matrix3 cameraToWorld = setup.viewNode->GetObjectTM(static_cast<TimeValue>(frame.shutterStart));
    cameraToWorld.NoScale();
    const Matrix3 worldToCamera = Inverse(cameraToWorld);
    frame.cameraToWorld = toTransform(cameraToWorld);
    frame.worldToCamera = toTransform(worldToCamera);
    frame.fov = view.fov;
    frame.envRangeNear = view.envNear;
    frame.envRangeFar = view.envFar;
    frame.manualClip = view.manualClip;
    frame.clipNear = view.clipNear;
    frame.clipFar = view.clipFar;
    frame.orthographic = view.orthographic;
    frame.orthoScale = view.orthoScale;
    frame.explicitScale = view.explicitScale;
    // The target is measured when the setting asks for it or the view is orthographic. Without a
    // target this gives the camera's own target distance, or 200 for a light.
    frame.focusDistance = camera->GetInt(dof_getFromCamera, t) || view.orthographic
                              ? distanceToTarget(setup.viewNode, t, view.targetDistance)
                              : camera->GetFloat(dof_distance, t);
    frame.viewFlag = 0;
    frame.nodeView = 1;
  } else if (setup.view) {
    log.logMessage(0, 20000, "Non-camera view");
    log.logMessage(0, 30000, "Extracting frame data from ViewParams.\n");
    const ViewParams& view = *setup.view;
    // The host's matrix already leads from world to camera, so here the inverse yields
    // cameraToWorld, the other way round than for a node.
    Matrix3 worldToCamera = view.affineTM;
    worldToCamera.NoScale();
    frame.worldToCamera = toTransform(worldToCamera);
    frame.cameraToWorld = toTransform(Inverse(worldToCamera));
    frame.orthographic = view.projType != 0 ? 1 : 0;
    // An orthographic view gets a fixed angle, which the override below leaves alone; its extent
    // is carried by orthoScale.
    frame.fov = frame.orthographic ? pi / 2 : view.fov;
    // 400 / output width x (output width x 0.5 x zoom), without the division by the width.
    frame.orthoScale = frame.orthographic ? 200.0f * view.zoom : 1.0f;
    frame.explicitScale = frame.orthographic;
    frame.envRangeNear = view.nearRange;
    frame.envRangeFar = view.farRange;
    frame.manualClip = 0;
    frame.clipNear = view.hither;
    frame.clipFar = view.yon;
    frame.focusDistance = frame.orthographic ? 1.0f : camera->GetFloat(dof_distance, t);
    frame.viewParams = view;
    frame.viewFlag = 1;
    frame.nodeView = 0;
  } else {
    return 0;
  }
  // Placed after both view branches so that it overrides either angle, and before the node's view
  // parameters are filled so that they receive the new one. The setting is in degrees.
  if (camera->GetInt(camera_overrideFOV, t) && !frame.orthographic)
    frame.fov = camera->GetFloat(camera_fov, t) * degrees;
  // A node brings no view parameters of its own, so they are put together from the finished frame
  // values; a plain view was copied whole above.
  if (setup.viewNode) {
    ViewParams& view = frame.viewParams;
    // The previous view is the node two ticks before the shutter opens, unscaled like the current
    // one.
    Matrix3 previous = setup.viewNode->GetObjectTM(static_cast<TimeValue>(frame.shutterStart) - 2);
    previous.NoScale();
    view.prevAffineTM = Inverse(previous);
    view.affineTM = toMatrix3(frame.worldToCamera);
    view.projType = frame.orthographic;
    view.hither = frame.clipNear;
    view.yon = frame.clipFar;
    view.distance = frame.focusDistance;
    view.zoom = frame.orthoScale;
    view.fov = frame.fov;
    view.nearRange = frame.envRangeNear;
    view.farRange = frame.envRangeFar;
  }

  frame.dofShutter = camera->GetFloat(dof_shutter, t);
  frame.dofSidesRotation = camera->GetFloat(dof_sides_rotation, t);
  frame.cylinderHeight = camera->GetFloat(camera_cyl_height, t);
  frame.fishAutoDistance = camera->GetInt(camera_fish_autoDistance, t);
  frame.fishDistance = camera->GetFloat(camera_fish_distance, t);
  frame.fishCurve = camera->GetFloat(camera_fish_curve, t);
  IParamBlock2* gbuffer = renderer.getBlock(gbufferBlockId);
  // Multipliers of 1 keep the scene's colour mapping settings out of material-editor renders.
  frame.darkMult = mtlEdit ? 1.0f : gbuffer->GetFloat(colorMapping_darkMult, t);
  frame.brightMult = mtlEdit ? 1.0f : gbuffer->GetFloat(colorMapping_brightMult, t);
  frame.fieldMask = setup.fieldMask;
  frame.fieldOrder = rp.fieldOrder;
  frame.firstPass = setup.firstPass;

  // Blow-up and crop spread the region over the whole image, so the region becomes the crop
  // window, fractions kept. Other types, RENDTYPE_REGION among them, keep the full view and at
  // most limit the pixels rendered, further down. For a field, rows 100 to 300 at sy = 1 give
  // cropY 50 and cropHeight 100.
  if (rp.rendType == RENDTYPE_BLOWUP || rp.rendType == RENDTYPE_REGIONCROP) {
    // The region is in frame rows: a field has half of them.
    const float rows = field ? 0.5f : 1.0f;
    frame.cropX = sx * xmin;
    frame.cropWidth = sx * span(xmin, xmax);
    frame.cropY = sy * ymin * rows;
    frame.cropHeight = sy * span(ymin, ymax) * rows;
  } else {
    // The image height is a field's already.
    frame.cropX = 0.0f;
    frame.cropWidth = static_cast<float>(frame.imageWidth);
    frame.cropY = 0.0f;
    frame.cropHeight = static_cast<float>(frame.imageHeight);
  }

  log.logMessage(0, 30000, "Setting up frame region.\n");
  // Held in 64 bits until the cuts are done, so that extreme region values cannot overflow the
  // sums.
  int64_t x = 0, y = 0, width = frame.imageWidth, height = frame.imageHeight;
  if (rp.rendType == RENDTYPE_REGION) {
    x = pixelCount(sx * xmin);
    y = pixelCount(sy * ymin);
    width = pixelCount(sx * span(xmin, xmax));
    height = pixelCount(sy * span(ymin, ymax));
    // Region rows count the whole frame, while the image height they are cut to is already a
    // field's.
    if (field) {
      y /= 2;
      height /= 2;
    }
  }
  // The region is cut to the image: a part before its first row or column is dropped, not moved.
  if (x < 0) {
    // The size shrinks by what is dropped: x = -20 with width 100 becomes x = 0 with width 80.
    width += x;
    x = 0;
  }
  if (y < 0) {
    height += y;
    y = 0;
  }
  frame.regionX = toInt(x);
  frame.regionY = toInt(y);
  // Cuts the far side, and needs the final regionX: in an image 640 wide, x = 600 with width 100
  // leaves 40. A region wholly outside the image comes out with a size of 0 or less.
  frame.regionWidth = toInt(std::min<int64_t>(width, frame.imageWidth - frame.regionX));
  frame.regionHeight = toInt(std::min<int64_t>(height, frame.imageHeight - frame.regionY));
  return 1;
}
