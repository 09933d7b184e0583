// The renderer's published interface "Kelo": scripts save, load and clear the driver's GI caches
// and show the last frame buffer window through it, and other plug-ins read two Global switches.
// It is a part of the renderer, found through the renderer's GetInterface by keloInterfaceId.
// Plug-ins call getUseLegacyModels and getUse3dsMaxPhotometricUnits by their place in the
// virtual table, so the order of the operations below must not change.
#pragma once

#include "host/functionpublishing.h"
#include "host/paramdef.h"

#include <vector>

class KRender;
namespace KUtils {
class KeloVFB;
}

inline const Interface_ID keloInterfaceId(0x08c17f84, 0x1747358c);
inline const Interface_ID keloCommandsId(0x08c17f85, 0x1747358d);

class KRenderScripting : public FPMixinInterface {
public:
  // The published ids, in the order of the operations below.
  enum FunctionNumber : FunctionID {
    saveCausticsPhotonMapFn,
    saveGlobalPhotonMapFn,
    loadIrradianceMapFn,
    saveIrradianceMapFn,
    clearIrradianceMapFn,
    saveLightCacheFn,
    clearLightCacheFn,
    showLastVFBFn,
    functionCount
  };

  explicit KRenderScripting(KRender& renderer) : renderer(renderer) {}

  // The module's descriptor "Kelo".
  FPInterfaceDesc* GetDesc() override;
  // The renderer's answer, so every part of the renderer answers alike.
  BaseInterface* GetInterface(Interface_ID id) override;
  // Ids 0 .. 7 call their operation, the file-name ones with the first parameter's text, and
  // store its int as TYPE_INT: FPS_OK. Any other id, and a file-name function without a file
  // name in p, give FPS_NO_SUCH_FUNCTION and reach nothing. An exception that leaves the
  // operation is logged as an error: FPS_FAIL.
  FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;

  // The GI cache commands of the driver (gimapcommands.h), each answering the core's result;
  // the irradiance map is that of the host's current frame, without progress.
  virtual int saveCausticsPhotonMap(const char* fileName);
  virtual int saveGlobalPhotonMap(const char* fileName);
  virtual int loadIrradianceMap(const char* fileName);
  virtual int saveIrradianceMap(const char* fileName);
  virtual int clearIrradianceMap();
  virtual int saveLightCache(const char* fileName);
  // 0, whatever the core answers.
  virtual int clearLightCache();
  // Shows the renderer's frame buffer window: 0; -1, doing nothing, without a window.
  virtual int showLastVFB();
  // The renderer's main frame buffer window; null without one.
  virtual KUtils::KeloVFB* getVFB();
  // 1 when the Global switches' options_useLegacyModels (time 0) is set, else 0.
  virtual int getUseLegacyModels();
  // 1 when options_use3dsMaxPhotometricUnits (time 0) is set, else 0.
  virtual int getUse3dsMaxPhotometricUnits();

private:
  // The operation of a published id (0 .. 7); fileName only for those that take one.
  int call(FunctionID fid, const char* fileName);
  int globalSwitch(ParamID param);

  KRender& renderer;
};

// The descriptor's functions: ids 0 .. 7 by name, each answering TYPE_INT with flags 0, and the
// file-name functions taking one TYPE_FILENAME "fileName".
std::vector<FPFunctionDef> keloInterfaceFunctions();

// The renderer's global script commands, the core interface "KeloCommands": the mesh export with
// its dialog or from keyword values, the node properties dialog and the silent mode. One lives
// while the module is loaded.
class KeloCommands : public FPStaticInterface {
public:
  enum FunctionNumber : FunctionID {
    doKeloMeshExportFn,
    keloMeshExportFn,
    doKeloObjectPropertiesFn,
    setKeloSilentModeFn,
    functionCount
  };

  KeloCommands();

  // Each answers 1 (ok). keloMeshExport takes the keyword parameters meshFile (TYPE_FILENAME),
  // exportMultiple and autoCreateProxies (TYPE_BOOL), each left out or given in that order, and
  // answers 1 when it exported, 0 (undefined) when nothing was selected. An exception that leaves
  // a command is logged as an error: FPS_FAIL.
  FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};
