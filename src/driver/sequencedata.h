// The renderer's record of one render sequence: the core's sequence record followed by what the
// renderer takes from the host and its settings for the driver. The renderer fills it before
// every render; these are the members that the driver reads, in record order.
#pragma once

#include "host/rendparams.h"
#include "sobrane/kelosequencedata.h"

class Atmospheric;
class FilterKernel;
class INode;
class IRenderElementMgr;
class Renderer;
class Texmap;
class ToneOperator;

namespace KUtils {

class SequenceData : public KeloSequenceData {
public:
  // The environments: the host's background map, and those of GI, reflection and refraction
  // rays as the renderer resolved them from its settings; each may be null.
  Texmap* environmentMap = nullptr;
  Texmap* giEnvironment = nullptr;
  Texmap* reflectEnvironment = nullptr;
  Texmap* refractEnvironment = nullptr;
  Atmospheric* atmosphere = nullptr;
  ToneOperator* toneOperator = nullptr;
  FilterKernel* filterKernel = nullptr;
  Renderer* renderer = nullptr;
  RendParams rendParams;                  // the host's render parameters, copied
  int mtlEditRender = 0;                  // 1 for material-editor renders
  INode* bakeNode = nullptr;              // the node being texture-baked, null when not baking
  int force2Sided = 0;
  int useDisplacement = 0;                // the host render parameters' displacement flag
  int workInCameraSpace = 0;              // shade contexts report camera-space values
  IRenderElementMgr* renderElements = nullptr;
};

}  // namespace KUtils
