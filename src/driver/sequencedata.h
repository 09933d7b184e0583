// The renderer's record of one render sequence: the core's sequence record followed by what the
// renderer takes from the host and its settings for the driver. The renderer fills it before
// every render; these are the members that the driver reads, in record order.
#pragma once

#include "host/rendparams.h"
#include "sobrane/kelosequencedata.h"

class Atmospheric;
class AutoSaveNames;
class Effect;
class ExclList;
class FilterKernel;
class INode;
class IRenderElementMgr;
class Mtl;
class Renderer;
class Texmap;
class ToneOperator;
struct DefaultLight;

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
  Effect* renderEffect = nullptr;
  ToneOperator* toneOperator = nullptr;
  FilterKernel* filterKernel = nullptr;
  Renderer* renderer = nullptr;
  // Set by the renderer class that keeps the cache auto-save names in its settings; null for
  // every other renderer.
  AutoSaveNames* autoSaveNames = nullptr;
  RendParams rendParams;                  // the host's render parameters, copied
  int mtlEditRender = 0;                  // 1 for material-editor renders
  INode* bakeNode = nullptr;              // the node being texture-baked, null when not baking
  int bakeMapChannel = 0;                 // the map channel that the bake unwraps into
  int force2Sided = 0;
  int useDisplacement = 0;                // the host render parameters' displacement flag
  int workInCameraSpace = 0;              // shade contexts report camera-space values
  IRenderElementMgr* renderElements = nullptr;
  INode* sceneRoot = nullptr;             // the root of the scene's node tree
  INode* cameraNode = nullptr;            // the view's camera or light node; null for a viewport view
  int cameraSamplesPerFrame = 1;          // camera transforms sampled per frame of the animation
  int renderHidden = 0;                   // hidden objects are rendered
  int renderFlags = 0;                    // 8: frozen objects are not rendered
  // The lights that a scene without lights renders with, when the default-lights setting is on.
  DefaultLight* defaultLights = nullptr;
  int numDefaultLights = 0;
  // The override material (options_overrideMtl_mtl, taken whether or not the override is on) and
  // its node list: with its include flag set the nodes it lists get the override, else all others.
  Mtl* overrideMtl = nullptr;
  ExclList* overrideExcludes = nullptr;
  // The "Default geometry:" setting: 0 static, 1 dynamic render meshes (0 for material-editor
  // renders).
  int instancedObjects = 0;
};

}  // namespace KUtils
