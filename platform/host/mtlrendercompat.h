// What the material browser asks a material or map class before it offers the class with the
// current renderer: the class's published compatibility interface.
#pragma once

#include "host/baseinterface.h"

#include <windows.h>

class ClassDesc2;

inline const Interface_ID IMTLRENDER_COMPATIBILITY_MTLBASE_INTERFACEID(0x5537445b, 0x70a97e02);

class IMtlRender_Compability_MtlBase : public BaseInterface {
public:
  Interface_ID GetID() override { return IMTLRENDER_COMPATIBILITY_MTLBASE_INTERFACEID; }
  // Publishes the interface with the class (ClassDesc2::AddInterface).
  void Init(ClassDesc2 &mtlBaseClassDesc);
  // Whether the browser offers the class while that renderer is current.
  virtual bool IsCompatibleWithRenderer(ClassDesc2 &rendererClassDesc) = 0;
  // The browser's icons of the class: a list and three of its indices; false for the browser's
  // own icons.
  virtual bool GetCustomMtlBrowserIcon(HIMAGELIST &, int &, int &, int &) { return false; }
};

// The class's compatibility interface, or null when it publishes none.
IMtlRender_Compability_MtlBase *GetIMtlRender_Compability_MtlBase(ClassDesc2 &mtlBaseClassDesc);
