// What a renderer offers materials and maps that render their own maps before the frame
// (MtlBase::BuildMaps), such as mirror reflections.
#pragma once

#include "host/box3.h"
#include "host/matrix3.h"

#include <windows.h>

class Bitmap;
class INode;
class RenderGlobalContext;
class ViewParams;

// The part of the screen a sub-render covers.
struct SubRendParams {
  int devWidth = 0;
  int devHeight = 0;
  float devAspect = 1.0f;
  int xorg = 0;
  int yorg = 0;
};

class RenderMapsContext {
public:
  virtual ~RenderMapsContext() = default;
  virtual INode *GetNode() = 0;
  virtual int NodeRenderID() = 0;
  virtual void GetCurrentViewParams(ViewParams &vp) = 0;
  virtual void GetSubRendParams(SubRendParams &srp) = 0;
  virtual int SubMtlIndex() = 0;
  virtual void SetSubMtlIndex(int mindex) = 0;
  // The plane of the material's faces as (a, b, c, d) with a x + b y + c z = d.
  virtual void FindMtlPlane(float pl[4]) = 0;
  virtual void FindMtlScreenBox(RECT &sbox, Matrix3 *viewTM = nullptr, int mtlIndex = -1) = 0;
  virtual Box3 CameraSpaceBoundingBox() = 0;
  virtual Box3 ObjectSpaceBoundingBox() = 0;
  virtual Matrix3 ObjectToWorldTM() = 0;
  virtual RenderGlobalContext *GetGlobalContext() = 0;
  // Renders the view into bm; non-zero on success.
  virtual int Render(Bitmap *bm, ViewParams &vp, SubRendParams &srp) = 0;
  virtual INT_PTR Execute(int, ULONG_PTR = 0, ULONG_PTR = 0, ULONG_PTR = 0) { return 0; }
};
