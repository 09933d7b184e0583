#include "renderer/nodeproperties.h"

#include <algorithm>
#include <utility>

namespace {

using Binders = std::vector<std::unique_ptr<NodePropertyBinder>>;

std::unique_ptr<NodePropertyBinder> intKey(const char* key, int def, int minimum, int maximum,
                                           int editId, int spinnerId) {
  return std::make_unique<IntPropertyBinder>(key, def, minimum, maximum, editId, spinnerId);
}

std::unique_ptr<NodePropertyBinder> floatKey(const char* key, float def, float minimum,
                                             float maximum, int editId, int spinnerId) {
  return std::make_unique<FloatPropertyBinder>(key, def, minimum, maximum, editId, spinnerId);
}

std::unique_ptr<NodePropertyBinder> boolKey(const char* key, int def, int checkBoxId) {
  return std::make_unique<BoolPropertyBinder>(key, def, checkBoxId);
}

std::unique_ptr<NodePropertyBinder> colorKey(const char* key, Color def, int swatchId) {
  return std::make_unique<ColorPropertyBinder>(key, def, swatchId);
}

// A vector of move-only binders cannot come from an initializer list.
template <class... Binder>
Binders listOf(Binder... binder) {
  Binders binders;
  (binders.push_back(std::move(binder)), ...);
  return binders;
}

}  // namespace

NodePropertyTable::NodePropertyTable(Binders ownBinders, int dialogId, const char* title)
    : dialogId(dialogId), title(title), binders(std::move(ownBinders)) {
  for (const auto& binder : binders)
    for (int i = 0; i < binder->getControlCount(); i++)
      controls.push_back({binder->getControlId(i), binder.get()});
  // An exchange sort: every position takes the smallest id of the positions after it.
  for (size_t i = 0; i + 1 < controls.size(); i++)
    for (size_t j = i + 1; j < controls.size(); j++)
      if (controls[i].controlId > controls[j].controlId) std::swap(controls[i], controls[j]);
}

NodePropertyBinder* NodePropertyTable::findBinder(int controlId) const {
  auto it =
      std::lower_bound(controls.begin(), controls.end(), controlId,
                       [](const ControlEntry& entry, int id) { return entry.controlId < id; });
  return it != controls.end() && it->controlId == controlId ? it->binder : nullptr;
}

std::unique_ptr<NodePropertyTable> makeObjectPropertyTable() {
  return std::make_unique<NodePropertyTable>(
      listOf(
          intKey("Kelo_MoBlur_GeomSamples", 2, 1, 1000, 715, 717),
          boolKey("Kelo_GI_Generate", 1, 723), boolKey("Kelo_GI_Receive", 1, 727),
          floatKey("Kelo_GI_Multipier", 1.0f, 0.0f, 1000.0f, 737, 740),
          floatKey("Kelo_GI_GenerateMultipier", 1.0f, 0.0f, 1000.0f, 837, 840),
          boolKey("Kelo_Caustics_Generate", 1, 761), boolKey("Kelo_Caustics_Receive", 1, 766),
          floatKey("Kelo_Caustics_Multipier", 1.0f, 0.0f, 1000000.0f, 746, 750),
          boolKey("Kelo_MoBlur_DefaultGeomSamples", 1, 742), boolKey("Kelo_Matte_Enable", 0, 876),
          floatKey("Kelo_Matte_Alpha", 1.0f, -1.0f, 1.0f, 777, 781),
          boolKey("Kelo_Matte_Shadows", 0, 877), boolKey("Kelo_Matte_ShadowAlpha", 0, 878),
          colorKey("Kelo_Matte_ShadowColor", Color(0.0f, 0.0f, 0.0f), 879),
          floatKey("Kelo_Matte_ShadowBrightness", 1.0f, 0.0f, 1.0f, 798, 802),
          floatKey("Kelo_Matte_ReflectionAmount", 1.0f, 0.0f, 1.0f, 810, 814),
          floatKey("Kelo_Matte_RefractionAmount", 1.0f, 0.0f, 1.0f, 820, 823),
          floatKey("Kelo_Matte_GIAmount", 1.0f, 0.0f, 1.0f, 829, 832),
          boolKey("Kelo_Matte_GI_OtherMattes", 1, 1110),
          intKey("Kelo_GI_SurfaceID", 0, 0, 1000, 747, 751), boolKey("Kelo_GI_VisibleToGI", 1, 763),
          boolKey("Kelo_GI_VisibleToReflections", 1, 764),
          boolKey("Kelo_GI_VisibleToRefractions", 1, 765)),
      147, "Kelo object properties");
}

std::unique_ptr<NodePropertyTable> makeLightPropertyTable() {
  return std::make_unique<NodePropertyTable>(
      listOf(boolKey("Kelo_Caustics_Generate", 1, 761),
             floatKey("Kelo_Caustics_Multipier", 1.0f, 0.0f, 1000000.0f, 746, 750),
             intKey("Kelo_Caustics_Subdivs", 1500, 1, 2000000000, 759, 767),
             boolKey("Kelo_Diffuse_Generate", 1, 799),
             floatKey("Kelo_Diffuse_Multipier", 1.0f, 0.0f, 1000000.0f, 778, 782),
             intKey("Kelo_Diffuse_Subdivs", 150, 1, 2000000000, 807, 811)),
      151, "Kelo light properties");
}
