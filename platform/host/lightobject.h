// The base of every light object: its state at a time, its render descriptor, its on switch
// and its exclusion list.
#pragma once

#include "host/exclist.h"
#include "host/object.h"
#include "host/objlightdesc.h"

class RenderGlobalContext;

class LightObject : public Object {
public:
  SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
  // Fills ls with the light's parameters at t, narrowing valid; ls->tm is left alone, the
  // placement belongs to the node.
  virtual RefResult EvalLightState(TimeValue t, Interval &valid, LightState *ls) = 0;
  // A new render descriptor for the light of node n; the renderer frees it with DeleteThis.
  // None by default.
  virtual ObjLightDesc *CreateLightDesc(INode *, BOOL = FALSE) { return nullptr; }
  // The same for a renderer that hands its render context; none by default.
  virtual ObjLightDesc *CreateLightDesc(RenderGlobalContext *, INode *, BOOL = FALSE) { return nullptr; }
  // The on switch (on for a new light).
  virtual void SetUseLight(int onOff) { on_ = onOff != 0; }
  virtual BOOL GetUseLight() { return on_; }
  virtual ExclList &GetExclusionList() { return exclusion_; }
  virtual void SetExclusionList(ExclList &list) { exclusion_ = list; }

private:
  bool on_ = true;
  ExclList exclusion_;
};
