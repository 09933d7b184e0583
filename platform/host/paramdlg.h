// The rollouts of one material or map in the material editor, as CreateParamDlg makes them.
#pragma once

#include "host/classid.h"
#include "host/interval.h"

#include <windows.h>

class ReferenceTarget;

class ParamDlg {
public:
  virtual ~ParamDlg() = default;
  virtual Class_ID ClassID() = 0;
  // Binds the rollouts to another object of the class: they show and set its values.
  virtual void SetThing(ReferenceTarget *thing) = 0;
  virtual ReferenceTarget *GetThing() = 0;
  virtual void SetTime(TimeValue t) = 0;
  // Shows the object's current values again.
  virtual void ReloadDialog() = 0;
  // Removes the rollouts and frees the dialog.
  virtual void DeleteThis() = 0;
  virtual void ActivateDlg(BOOL) {}
};
