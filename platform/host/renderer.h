// Base of renderer plug-ins. The host runs a render as a sequence: Open once, then the frames,
// then Close.
#pragma once

#include "host/reference.h"

#include <windows.h>

class Bitmap;
class FrameRendParams;
class IRendParams;
class INode;
class RendParams;
class RendProgressCallback;
class ViewParams;
struct DefaultLight;

// A renderer's rollouts in the host's render dialog, from CreateParamDialog until DeleteThis.
class RendParamDlg {
public:
  virtual ~RendParamDlg() = default;
  // The dialog's OK and Cancel.
  virtual void AcceptParams() = 0;
  virtual void RejectParams() {}
  // Removes the rollouts and frees the dialog.
  virtual void DeleteThis() = 0;
};

class Renderer : public ReferenceTarget {
public:
  SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }

  // Starts a sequence on the scene under scene, seen from vnode (a camera or light node) or,
  // without one, through viewPar; rp are the host's render parameters, hwnd the window that
  // started the render, defaultLights the numDefLights lights used when the scene has none,
  // prog the host's progress display (may be null). Nonzero when frames may follow. The
  // default does nothing and answers 0.
  virtual int Open(INode *scene, INode *vnode, ViewParams *viewPar, RendParams &rp, HWND hwnd,
                   DefaultLight *defaultLights = nullptr, int numDefLights = 0,
                   RendProgressCallback *prog = nullptr);
  // Renders the frame at t of the open sequence into tobm (null: the renderer's own display
  // only), seen from the view node of Open or, when given, through viewPar. Nonzero when the
  // frame rendered and was not cancelled; the default renders nothing and answers 0.
  // Exceptions of the render may reach the caller.
  virtual int Render(TimeValue t, Bitmap *tobm, FrameRendParams &frp, HWND hwnd,
                     RendProgressCallback *prog = nullptr, ViewParams *viewPar = nullptr);
  // Ends the sequence that Open started; the default does nothing.
  virtual void Close(HWND hwnd, RendProgressCallback *prog = nullptr);
  // The rollouts of the renderer in the render dialog ir; prog is set for the read-only dialog
  // shown while rendering. The default has none.
  virtual RendParamDlg *CreateParamDialog(IRendParams *, BOOL = FALSE) { return nullptr; }
  // Puts every setting back to its default; the default does nothing.
  virtual void ResetParams();
};
