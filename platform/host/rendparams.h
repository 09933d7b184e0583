// The host's render parameters of one render, as renderers copy them, and the parameters of each
// frame.
#pragma once

#include "host/color.h"
#include "host/interval.h"
#include "host/point.h"

#include <windows.h>

class Atmospheric;
class Effect;
class IRenderElementMgr;
class Texmap;
class ToneOperator;

// What a render covers: the whole view, a region of it, a blown-up region, a region cropped
// out as the whole image, or a texture bake of the selection (whole, or of a region). Its type is
// int, since a scene file may carry any word for it.
enum RendType : int {
  RENDTYPE_NORMAL = 0,
  RENDTYPE_REGION = 1,
  RENDTYPE_BLOWUP = 2,
  RENDTYPE_REGIONCROP = 4,
  RENDTYPE_BAKE_SEL = 7,
  RENDTYPE_BAKE_SEL_CROP = 8,
};

class RendParams {
public:
  RendType rendType = RENDTYPE_NORMAL;
  // Render the frame as two fields; fieldOrder 0 renders the even field first.
  BOOL fieldRender = FALSE;
  int fieldOrder = 0;
  // Ticks per frame of the render.
  TimeValue frameDur = 160;
  BOOL rendHidden = FALSE;
  BOOL force2Side = FALSE;
  // Set for the material editor's sample renders; mtlEditAA asks them for antialiasing.
  BOOL inMtlEdit = FALSE;
  BOOL mtlEditAA = FALSE;
  BOOL useDisplacement = FALSE;
  // Further switches of the render dialog, which renderers keep with their settings.
  BOOL isNetRender = FALSE;
  BOOL colorCheck = FALSE;
  int vidCorrectMethod = 0;
  int ntsc_pal = 0;
  BOOL superBlack = FALSE;
  int sbThresh = 0;
  float mtlEditTile = 0.0f;
  BOOL multiThread = FALSE;
  BOOL useEnvAlpha = FALSE;
  BOOL dontAntialiasBG = FALSE;
  // Radiosity is included and computed unless switched off.
  bool useRadiosity = true;
  bool computeRadiosity = true;
  TimeValue firstFrame = 0;
  int scanBandHeight = 0;
  ULONG extraFlags = 0;
  BOOL filterBG = FALSE;
  BOOL alphaOnly = FALSE;
  // The scene's environment, atmosphere, render effect and tone operator; each may be null.
  Texmap* envMap = nullptr;
  Atmospheric* atmos = nullptr;
  Effect* effect = nullptr;
  ToneOperator* pToneOp = nullptr;
  // The output size in pixels.
  int width = 640;
  int height = 480;
  // The render's element manager; null for none.
  IRenderElementMgr* renderElementMgr = nullptr;

  IRenderElementMgr* GetRenderElementMgr() { return renderElementMgr; }
  // Extension commands; the headless host knows none and answers 0.
  INT_PTR Execute(int, ULONG_PTR = 0, ULONG_PTR = 0, ULONG_PTR = 0) { return 0; }
};

// The parameters of one frame: lighting levels, durations, the region and the blow-up.
class FrameRendParams {
public:
  Color ambient;
  Color background;
  Color globalLightLevel{1.0f, 1.0f, 1.0f};
  // Frames that the frame's motion blur spans.
  float frameDuration = 1.0f;
  float relSubFrameDuration = 1.0f;
  // The region of region, crop and blow-up renders, pixels, bounds included.
  int regxmin = 0, regxmax = 0, regymin = 0, regymax = 0;
  Point2 blowupCenter;
  Point2 blowupFactor{1.0f, 1.0f};
};
