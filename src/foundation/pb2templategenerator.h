// Rollouts for parameter blocks that have no dialog resource: one row of controls per
// parameter, laid out from its control type and bound to it through its control ids.
#pragma once

#include "foundation/quilmarexport.h"

#include <windows.h>

class IParamBlock2;
class Pb2ExtraControl;

class QUILMAR_EXPORT Pb2TemplateGenerator {
 public:
  // A template of the given width in dialog units whose height fits its rows; null for a null
  // block. Parameters without control ids, or with a control type that has no row, add nothing.
  static DLGTEMPLATE* GenerateTemplate(IParamBlock2* block, const char* title, int width);
  // The same, then one push button per non-null control of kind 1, in array order.
  static DLGTEMPLATE* GenerateTemplateEx(IParamBlock2* block, const char* title, int width,
                                         Pb2ExtraControl** controls, int count);
  // Frees a template made by either; null is allowed.
  static void ReleaseDlgTemplate(DLGTEMPLATE* dialogTemplate);
};
