/*
 * Owns the host scene behind a loaded description, clears the core interface's current slots
 * before freeing it, and writes modifier stacks as text.
 */
#include "host/kelo/loadedscene.h"

#include "host/coreinterface.h"
#include "host/derivedobject.h"
#include "host/modifier.h"
#include "host/reference.h"
#include "host/renderelement.h"
#include "host/scene.h"

LoadedScene::LoadedScene() : scene_(std::make_unique<HostScene>()) {}

LoadedScene::~LoadedScene() {
  Interface *core = GetCOREInterface();
  // Unassigned only while still current, so a renderer set since then stays; the map and tone
  // operator follow the same rule.
  if (renderer != nullptr && core->GetCurrentRenderer() == renderer)
    core->AssignCurRenderer(nullptr);
  if (environmentMap != nullptr && core->GetEnvironmentMap() == environmentMap)
    core->SetEnvironmentMap(nullptr);
  if (toneOperator != nullptr && core->GetToneOperator() == toneOperator)
    core->SetToneOperator(nullptr);
  if (!renderElements.empty())
    core->GetCurRenderElementMgr()->RemoveAllRenderElements();
  // Last, once the slots above no longer hold this scene's objects.
  scene_.reset();
}

void LoadedScene::keep(ReferenceTarget *target) { scene_->keep(target); }

std::string modifierStack(IDerivedObject &stack) {
  std::string list;
  for (int i = 0; i < stack.NumModifiers(); ++i) {
    std::string className;
    stack.GetModifier(i)->GetClassName(className);
    // An enabled Bend above a disabled Twist gives "Bend, Twist (off)".
    list += (i > 0 ? ", " : "") + className + (stack.GetModifier(i)->IsEnabled() ? "" : " (off)");
  }
  return list;
}
