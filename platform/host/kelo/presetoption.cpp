/*
 * Looks up the ApplyPreset export of the module that registered the scene's renderer class and
 * calls it on the scene's renderer. A missing export, or a result of zero or less, becomes an
 * InputError that starts with the option and its preset name.
 */
#include "host/kelo/presetoption.h"

#include "host/classdesc.h"
#include "host/classdirectory.h"
#include "host/coreinterface.h"
#include "host/kelo/loadedscene.h"
#include "host/kelo/programerror.h"

#include <windows.h>

namespace {

typedef int (*ApplyPresetProc)(Renderer *renderer, const char *presetsFile, const char *name, char *message,
                               int size);

// The module that registered the renderer's class; null for the host's own classes.
HMODULE rendererModule(ClassDesc2 *rendererClass) {
  SubClassList *renderers = GetCOREInterface()->GetDllDir().ClassDir().GetClassList(RENDERER_CLASS_ID);
  // A null class or list gives -1, so it ends in a null module as an unregistered class does.
  const int index = rendererClass && renderers ? renderers->FindClass(rendererClass->ClassID()) : -1;
  return index >= 0 ? (*renderers)[index].Module() : nullptr;
}

} // namespace

void applyPresetOption(LoadedScene &scene, const std::string &name, const std::optional<std::string> &presetsFile) {
  const std::string option = "--preset " + name;
  HMODULE module = rendererModule(scene.rendererClass);
  // Through void *, as the entry points of every module are taken.
  auto apply = module ? reinterpret_cast<ApplyPresetProc>(
                            reinterpret_cast<void *>(GetProcAddress(module, "ApplyPreset")))
                      : nullptr;
  if (!apply)
    throw InputError(option + ": the scene's renderer takes no presets");
  char message[1024] = "";
  // The buffer serves two outcomes: the reason when the result is negative, the place searched
  // when it is zero. It starts empty, so it is readable even if nothing is written.
  const int result = apply(scene.renderer, presetsFile ? presetsFile->c_str() : nullptr, name.c_str(), message,
                           static_cast<int>(sizeof message));
  if (result < 0)
    throw InputError(option + ": " + message);
  if (result == 0)
    throw InputError(option + ": no preset of that name in " + message);
}
