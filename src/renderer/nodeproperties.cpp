/*
 * Stores render options as user properties of scene nodes and edits each option for several nodes
 * at once through one dialog control. A binder needs setUpControl first, then reset, then showNode
 * for each selected node; takeShown compares those nodes and decides whether the control shows a
 * value or the mixed state. controlEvent and applyToNode then write the control's value back to
 * one node per call, held back by the "unchanged" flag that reset and takeShown set. The two
 * tables at the end list the options and find the binder that a dialog control belongs to.
 */
#include "renderer/nodeproperties.h"

#include "host/customcontrols.h"
#include "host/inode.h"
#include "host/object.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace {

using Binders = std::vector<std::unique_ptr<NodePropertyBinder>>;

// These helpers return the base type, so that binders of different kinds can stand in one list.
// The key is kept as a pointer and not copied, so it must outlive the binder, as a string literal
// does.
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
  // The fold over the comma runs left to right, so the binders keep the order in which they are
  // listed, which is the dialog order that getBinder indexes.
  Binders binders;
  (binders.push_back(std::move(binder)), ...);
  return binders;
}

}  // namespace

// Only the first node after a reset sets the shown value. With nodes holding 2, 2, 5 and 2, the
// first call answers true, the second changes nothing, the third sets "unchanged", and the fourth
// leaves it set although it matches again, so one differing node keeps the control mixed until the
// user edits it or the next reset.
template <class T>
bool NodePropertyBinder::takeShown(const T& value, T& shownValue) {
  if (!hasShown) {
    hasShown = true;
    shownValue = value;
    unchanged = false;
    return true;
  }
  if (!(value == shownValue)) unchanged = true;
  return false;
}

namespace {

// The overloads let the spinner template pick the property call by its value type T.
bool readUserProp(INode* node, const char* key, int& value) {
  return node->GetUserPropInt(key, value);
}

bool readUserProp(INode* node, const char* key, float& value) {
  return node->GetUserPropFloat(key, value);
}

void writeUserProp(INode* node, const char* key, int value) { node->SetUserPropInt(key, value); }

void writeUserProp(INode* node, const char* key, float value) {
  node->SetUserPropFloat(key, value);
}

}  // namespace

// The stored number is returned as it is, even outside the range; only write clamps.
template <class T, NodePropertyBinder::Kind kind>
NodePropertyBinder::Value SpinnerPropertyBinder<T, kind>::read(INode* node) const {
  T value = def;
  return readUserProp(node, key, value) ? value : def;
}

// Writing 0 to a key with range 1 to 1000 stores 1. The variant must hold T itself: an int given
// to a float key makes std::get throw.
template <class T, NodePropertyBinder::Kind kind>
void SpinnerPropertyBinder<T, kind>::write(INode* node, const Value& value) const {
  writeUserProp(node, key, std::clamp(std::get<T>(value), minimum, maximum));
}

template <class T, NodePropertyBinder::Kind kind>
void SpinnerPropertyBinder<T, kind>::setUpControl(HWND dialog) {
  // A dialog without this control leaves the pointer null, and the methods below then skip the
  // control.
  spinner = GetISpinner(GetDlgItem(dialog, spinnerId));
  if (spinner == nullptr) return;
  spinner->LinkToEdit(GetDlgItem(dialog, editId), kind == intKind ? EDITTYPE_INT : EDITTYPE_FLOAT);
  spinner->SetLimits(minimum, maximum, FALSE);
  spinner->SetScale(kind == intKind ? 1.0f : 0.1f);
  // Only a starting value; showNode replaces it with the first node's. FALSE keeps the spinner
  // from reporting the change as if the user had made it.
  spinner->SetValue(minimum, FALSE);
}

template <class T, NodePropertyBinder::Kind kind>
void SpinnerPropertyBinder<T, kind>::releaseControl() {
  ReleaseISpinner(spinner);
  // The binder can outlive the dialog, so the pointer must not keep referring to a released
  // spinner.
  spinner = nullptr;
}

template <class T, NodePropertyBinder::Kind kind>
void SpinnerPropertyBinder<T, kind>::reset(HWND) {
  hasShown = false;
  unchanged = true;
  if (spinner == nullptr) return;
  spinner->Disable();
  // Removes the mixed state left by an earlier selection; showNode sets it but does not clear it.
  spinner->SetIndeterminate(FALSE);
}

template <class T, NodePropertyBinder::Kind kind>
void SpinnerPropertyBinder<T, kind>::showNode(HWND, INode* node) {
  T value = std::get<T>(read(node));
  // Runs before the null test, so the comparison of the nodes is kept up even without a spinner.
  bool first = takeShown(value, shown);
  if (spinner == nullptr) return;
  if (first) {
    spinner->Enable();
    spinner->SetValue(value, FALSE);
  } else if (unchanged) {
    spinner->SetIndeterminate(TRUE);
  }
}

template <class T, NodePropertyBinder::Kind kind>
void SpinnerPropertyBinder<T, kind>::applyToNode(HWND, INode* node) {
  // After a single node, or nodes that agree, "unchanged" is false, so applying writes the shown
  // value even if the user did not touch it. A node that lacked the key then gets the default
  // stored.
  if (unchanged || spinner == nullptr) return;
  if constexpr (kind == intKind)
    write(node, spinner->GetIVal());
  else
    write(node, spinner->GetFVal());
}

template <class T, NodePropertyBinder::Kind kind>
void SpinnerPropertyBinder<T, kind>::controlEvent(HWND dialog, INode* node, UINT message) {
  if (message != CC_SPINNER_CHANGE) return;
  // Must come before applyToNode, which would otherwise write nothing while the nodes disagree.
  // From here on the edit counts for all selected nodes, since the caller repeats this for each.
  unchanged = false;
  applyToNode(dialog, node);
}

// The member templates are defined only here, so these two instantiations supply them to other
// sources; another number type needs its own line.
template class SpinnerPropertyBinder<int, NodePropertyBinder::intKind>;
template class SpinnerPropertyBinder<float, NodePropertyBinder::floatKind>;

NodePropertyBinder::Value BoolPropertyBinder::read(INode* node) const {
  BOOL value = def;
  return node->GetUserPropBool(key, value) ? static_cast<int>(value) : def;
}

void BoolPropertyBinder::write(INode* node, const Value& value) const {
  node->SetUserPropBool(key, std::get<int>(value) > 0 ? 1 : 0);
}

void BoolPropertyBinder::reset(HWND dialog) {
  hasShown = false;
  unchanged = true;
  EnableWindow(GetDlgItem(dialog, checkBoxId), FALSE);
}

void BoolPropertyBinder::showNode(HWND dialog, INode* node) {
  int value = std::get<int>(read(node));
  if (takeShown(value, shown)) {
    EnableWindow(GetDlgItem(dialog, checkBoxId), TRUE);
    CheckDlgButton(dialog, checkBoxId, value > 0 ? BST_CHECKED : BST_UNCHECKED);
  } else if (unchanged) {
    CheckDlgButton(dialog, checkBoxId, BST_INDETERMINATE);
  }
}

// The mixed state is neither checked nor skipped by itself: it would be written as 0, and only
// "unchanged" prevents that.
void BoolPropertyBinder::applyToNode(HWND dialog, INode* node) {
  if (unchanged) return;
  write(node, IsDlgButtonChecked(dialog, checkBoxId) == BST_CHECKED ? 1 : 0);
}

// Any message counts as an edit, and the box must already be in its new state, because applyToNode
// reads it from the dialog.
void BoolPropertyBinder::controlEvent(HWND dialog, INode* node, UINT) {
  unchanged = false;
  applyToNode(dialog, node);
}

NodePropertyBinder::Value ColorPropertyBinder::read(INode* node) const {
  std::string text;
  float r, g, b;
  // All three numbers must be read, else the whole colour falls back to the default. The count
  // does not cover the closing bracket, so "[1,0.5,0" reads as well.
  if (!node->GetUserPropString(key, text) ||
      std::sscanf(text.c_str(), " [ %g , %g , %g ] ", &r, &g, &b) != 3)
    return def;
  return Color(r, g, b);
}

// Channels are stored unclamped with six significant digits, for example "[1,0.5,0]", the form
// that read parses.
void ColorPropertyBinder::write(INode* node, const Value& value) const {
  const Color& color = std::get<Color>(value);
  char text[96];
  std::snprintf(text, sizeof text, "[%g,%g,%g]", color.r, color.g, color.b);
  node->SetUserPropString(key, text);
}

COLORREF ColorPropertyBinder::toColorRef(const Color& color) {
  auto channel = [](float c) -> BYTE {
    // Written as a negated test so that a NaN channel gives 0 too and never reaches the cast.
    if (!(c > 0.0f)) return 0;
    return c >= 1.0f ? 255 : static_cast<BYTE>(c * 255.0f + 0.5f);
  };
  return RGB(channel(color.r), channel(color.g), channel(color.b));
}

void ColorPropertyBinder::setUpControl(HWND dialog) {
  swatch = GetIColorSwatch(GetDlgItem(dialog, swatchId), toColorRef(def), key);
}

void ColorPropertyBinder::releaseControl() {
  ReleaseIColorSwatch(swatch);
  swatch = nullptr;
}

void ColorPropertyBinder::reset(HWND) {
  hasShown = false;
  unchanged = true;
  if (swatch == nullptr) return;
  swatch->Disable();
  swatch->SetColor(static_cast<COLORREF>(GetSysColor(COLOR_BTNFACE)), FALSE);
}

void ColorPropertyBinder::showNode(HWND, INode* node) {
  Color value = std::get<Color>(read(node));
  // Compares the stored channels, not the swatch colours: 0.5 and 0.501 both show as 128, yet
  // count as different.
  bool first = takeShown(value, shown);
  if (swatch == nullptr) return;
  if (first) {
    swatch->Enable();
    swatch->SetColor(toColorRef(value), FALSE);
  } else if (unchanged) {
    swatch->SetColor(static_cast<COLORREF>(GetSysColor(COLOR_BTNFACE)), FALSE);
  }
}

void ColorPropertyBinder::applyToNode(HWND, INode* node) {
  if (unchanged || swatch == nullptr) return;
  COLORREF color = swatch->GetColor();
  // The swatch holds eight bits per channel, so applying rounds: 0.5 shows as 128 and is written
  // back as about 0.502, and 1.2 comes back as 1.
  write(node, Color(GetRValue(color) / 255.0f, GetGValue(color) / 255.0f, GetBValue(color) / 255.0f));
}

void ColorPropertyBinder::controlEvent(HWND dialog, INode* node, UINT message) {
  if (message != CC_COLOR_CHANGE) return;
  unchanged = false;
  applyToNode(dialog, node);
}

bool isPropertyObject(INode* node) {
  if (node->IsHidden() || !node->Renderable() || node->GetObjectRef() == nullptr) return false;
  // The base object lies beneath the modifiers, so a modified object is judged by what it was
  // built from.
  Object* base = node->GetObjectRef()->FindBaseObject();
  if (base == nullptr) return false;
  SClass_ID superClass = base->SuperClassID();
  return superClass == GEOMOBJECT_CLASS_ID || superClass == SHAPE_CLASS_ID ||
         (superClass == SYSTEM_CLASS_ID && base->ClassID() == Class_ID(0x92aab38c, 0));
}

bool isPropertyLight(INode* node) {
  if (node->GetObjectRef() == nullptr) return false;
  Object* base = node->GetObjectRef()->FindBaseObject();
  return base != nullptr && base->SuperClassID() == LIGHT_CLASS_ID;
}

// The entries point at the binders themselves, which stay in place on the heap for as long as the
// table owns them. The sort is required by the binary search in findBinder.
NodePropertyTable::NodePropertyTable(Binders ownBinders, int dialogId, const char* title,
                                     NodeFilter filter)
    : dialogId(dialogId), title(title), filter(filter), binders(std::move(ownBinders)) {
  for (const auto& binder : binders)
    for (int i = 0; i < binder->getControlCount(); i++)
      controls.push_back({binder->getControlId(i), binder.get()});
  // An exchange sort: every position takes the smallest id of the positions after it.
  for (size_t i = 0; i + 1 < controls.size(); i++)
    for (size_t j = i + 1; j < controls.size(); j++)
      if (controls[i].controlId > controls[j].controlId) std::swap(controls[i], controls[j]);
}

// Takes the id that getControlId gives, so a spinner's edit box is not found: in the object table
// 750 finds "Kelo_Caustics_Multipier", while its edit box 746 lands on the entry for 750, differs,
// and gives null.
NodePropertyBinder* NodePropertyTable::findBinder(int controlId) const {
  auto it =
      std::lower_bound(controls.begin(), controls.end(), controlId,
                       [](const ControlEntry& entry, int id) { return entry.controlId < id; });
  return it != controls.end() && it->controlId == controlId ? it->binder : nullptr;
}

// The keys name the values stored in the nodes, so respelling one, even "Multipier", makes values
// stored under the old spelling read as the default. Control ids must be unique within a table,
// since findBinder returns one binder per id.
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
      147, "Kelo object properties", isPropertyObject);
}

// Some keys and control ids also occur in the object table; they do not clash, because each table
// searches only its own controls and the filters take different classes of node.
std::unique_ptr<NodePropertyTable> makeLightPropertyTable() {
  return std::make_unique<NodePropertyTable>(
      listOf(boolKey("Kelo_Caustics_Generate", 1, 761),
             floatKey("Kelo_Caustics_Multipier", 1.0f, 0.0f, 1000000.0f, 746, 750),
             intKey("Kelo_Caustics_Subdivs", 1500, 1, 2000000000, 759, 767),
             boolKey("Kelo_Diffuse_Generate", 1, 799),
             floatKey("Kelo_Diffuse_Multipier", 1.0f, 0.0f, 1000000.0f, 778, 782),
             intKey("Kelo_Diffuse_Subdivs", 150, 1, 2000000000, 807, 811)),
      151, "Kelo light properties", isPropertyLight);
}
