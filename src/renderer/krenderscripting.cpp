/*
 * Exposes the renderer to the host's script language through two interfaces: the static
 * KeloCommands, and the "Kelo" interface that works on one renderer. In each, a function's id is
 * its index in a name table, and the same id reaches _dispatch_fn when a script calls it. The
 * dispatcher checks the id, takes out the arguments, runs the function and turns an exception into
 * a log line and FPS_FAIL. The work itself is forwarded to the photon map, irradiance map, light
 * cache, export and frame buffer code.
 */
#include "renderer/krenderscripting.h"

#include "driver/gimapcommands.h"
#include "foundation/klmaxrendprog.h"
#include "host/paramblock.h"
#include "renderer/krender.h"
#include "proxy/meshexportcommands.h"
#include "proxy/meshexportdialog.h"
#include "renderer/krendermodule.h"
#include "renderer/nodepropertiesdialog.h"
#include "renderer/settingsschema.h"
#include "renderer/settingsupgrade.h"
#include "sobrane/kelovfb.h"

#include <exception>
#include <optional>

namespace {

struct PublishedFunction {
  const char* name;
  // Used twice: it adds the fileName parameter to the published description, and it makes the
  // dispatcher insist on one. Keeping it in one table stops the two from drifting apart.
  bool takesFileName;
};

// By id.
constexpr PublishedFunction publishedFunctions[KRenderScripting::functionCount] = {
    {"saveCausticsPhotonMap", true}, {"saveGlobalPhotonMap", true}, {"loadIrradianceMap", true},
    {"saveIrradianceMap", true},     {"clearIrradianceMap", false}, {"saveLightCache", true},
    {"clearLightCache", false},      {"showLastVFB", false},
};

std::vector<FPFunctionDef> commandFunctions() {
  std::vector<FPFunctionDef> functions(KeloCommands::functionCount);
  // The place of a name is its function id, so the order must follow the ids declared for
  // KeloCommands.
  const char* names[KeloCommands::functionCount] = {"doKeloMeshExport", "keloMeshExport", "doKeloObjectProperties",
                                                    "setKeloSilentMode"};
  for (int id = 0; id < KeloCommands::functionCount; id++) {
    functions[size_t(id)].id = static_cast<FunctionID>(id);
    functions[size_t(id)].internalName = names[id];
  }
  functions[KeloCommands::keloMeshExportFn].params = {{"meshFile", 0, TYPE_FILENAME, true},
                                                      {"exportMultiple", 0, TYPE_BOOL, true},
                                                      {"autoCreateProxies", 0, TYPE_BOOL, true}};
  return functions;
}

// The keyword value at place of p when the call gave it.
std::optional<bool> flagArgument(FPParams* p, int place) {
  // An empty result means the script left the argument out, which the export can tell from an
  // explicit false. With two values passed, place 1 gives a flag and place 2 gives nothing.
  if (!p || p->params.Count() <= place) return std::nullopt;
  return p->params[place].i != 0;
}

// Nothing else here refers to this object; its constructor passes the id, the name and the
// function list to the host's base class.
KeloCommands commands;

}  // namespace

KeloCommands::KeloCommands()
    : FPStaticInterface(keloCommandsId, "KeloCommands", 0, nullptr, FP_CORE, commandFunctions()) {}

FPStatus KeloCommands::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) {
  // Comes before the try block because the handlers below use the id as an index for the
  // function's name.
  if (fid < 0 || fid >= functionCount) return FPS_NO_SUCH_FUNCTION;
  try {
    int answer = 1;
    switch (fid) {
      case doKeloMeshExportFn:
        showMeshExportDialog();
        break;
      case keloMeshExportFn: {
        const char* meshFile = p && p->params.Count() > 0 ? p->params[0].s : nullptr;
        // The file name may be null here, and the export receives it as such. Any nonzero answer
        // becomes 1 for the script.
        answer = keloMeshExport(meshFile, flagArgument(p, 1), flagArgument(p, 2)) != 0 ? 1 : 0;
        break;
      }
      case doKeloObjectPropertiesFn:
        openNodePropertiesDialog();
        break;
      default:
        // The id left after the range check and the cases above. It can only switch silent mode
        // on, after which upgradeSettings asks no questions.
        setSilentMode(1);
        break;
    }
    // Set only on success; after an exception the caller's value is untouched.
    result = FPValue(answer);
    return FPS_OK;
  } catch (const std::exception& e) {
    rendererLog().error("KeloCommands.%s: %s\n", functions[size_t(fid)].internalName.c_str(), e.what());
  } catch (...) {
    rendererLog().error("KeloCommands.%s: unknown exception\n", functions[size_t(fid)].internalName.c_str());
  }
  return FPS_FAIL;
}

// Runs while the module's global objects are still being constructed, to fill the interface
// descriptor. That works in any order of initialisation because the table it reads is a
// compile-time constant.
std::vector<FPFunctionDef> keloInterfaceFunctions() {
  std::vector<FPFunctionDef> functions;
  for (int id = 0; id < KRenderScripting::functionCount; id++) {
    FPFunctionDef function;
    function.id = static_cast<FunctionID>(id);
    function.internalName = publishedFunctions[id].name;
    function.resultType = TYPE_INT;
    if (publishedFunctions[id].takesFileName) function.params.push_back({"fileName", 0, TYPE_FILENAME});
    functions.push_back(std::move(function));
  }
  return functions;
}

FPInterfaceDesc* KRenderScripting::GetDesc() { return &keloInterfaceDesc(); }

BaseInterface* KRenderScripting::GetInterface(Interface_ID id) { return renderer.GetInterface(id); }

FPStatus KRenderScripting::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) {
  if (fid < 0 || fid >= functionCount) return FPS_NO_SUCH_FUNCTION;
  const char* fileName = nullptr;
  if (publishedFunctions[fid].takesFileName) {
    // A script that passes no file name must not reach the core with a missing value.
    if (!p || p->params.Count() < 1 || p->params[0].type != TYPE_FILENAME || !p->params[0].s)
      return FPS_NO_SUCH_FUNCTION;
    // The text still belongs to the script's parameters and is used only for the duration of this
    // call.
    fileName = p->params[0].s;
  }
  // A script's call is a host callback: what goes wrong is logged and reported as a failure.
  try {
    result = FPValue(call(fid, fileName));
    return FPS_OK;
  } catch (const std::exception& e) {
    rendererLog().error("Kelo.%s: %s\n", publishedFunctions[fid].name, e.what());
  } catch (...) {
    rendererLog().error("Kelo.%s: unknown exception\n", publishedFunctions[fid].name);
  }
  return FPS_FAIL;
}

int KRenderScripting::call(FunctionID fid, const char* fileName) {
  // The id has already been range-checked, so the default branch stands for showLastVFB. A
  // function added to the table without a case of its own would end up there too.
  switch (fid) {
    case saveCausticsPhotonMapFn:
      return saveCausticsPhotonMap(fileName);
    case saveGlobalPhotonMapFn:
      return saveGlobalPhotonMap(fileName);
    case loadIrradianceMapFn:
      return loadIrradianceMap(fileName);
    case saveIrradianceMapFn:
      return saveIrradianceMap(fileName);
    case clearIrradianceMapFn:
      return clearIrradianceMap();
    case saveLightCacheFn:
      return saveLightCache(fileName);
    case clearLightCacheFn:
      return clearLightCache();
    default:
      return showLastVFB();
  }
}

int KRenderScripting::saveCausticsPhotonMap(const char* fileName) {
  return giSaveCausticsPhotonMap(fileName);
}

int KRenderScripting::saveGlobalPhotonMap(const char* fileName) {
  return giSaveGlobalPhotonMap(fileName);
}

int KRenderScripting::loadIrradianceMap(const char* fileName) {
  return giLoadIrradianceMap(fileName, nullptr);
}

int KRenderScripting::saveIrradianceMap(const char* fileName) {
  return giSaveIrradianceMap(fileName, nullptr);
}

int KRenderScripting::clearIrradianceMap() { return giResetIrradianceMap(); }

int KRenderScripting::saveLightCache(const char* fileName) { return giSaveLightCache(fileName); }

int KRenderScripting::clearLightCache() {
  // The reset's outcome is not looked at here, so the script receives 0 each time.
  giResetLightCache();
  return 0;
}

int KRenderScripting::showLastVFB() {
  KUtils::KeloVFB* window = getVFB();
  // The script gets -1 when the renderer has no frame buffer window, and 0 once the window has
  // been told to show.
  if (!window) return -1;
  window->show(1);
  return 0;
}

KUtils::KeloVFB* KRenderScripting::getVFB() { return renderer.getVFB(); }

int KRenderScripting::getUseLegacyModels() { return globalSwitch(settings::options_useLegacyModels); }

int KRenderScripting::getUse3dsMaxPhotometricUnits() {
  return globalSwitch(settings::options_use3dsMaxPhotometricUnits);
}

int KRenderScripting::globalSwitch(ParamID param) {
  // Any nonzero setting is reduced to 1, so callers can rely on 0 or 1. The value is read at time
  // 0, where upgradeSettings also writes it.
  return renderer.getBlock(globalSwitchesBlockId)->GetInt(param, 0) != 0 ? 1 : 0;
}
