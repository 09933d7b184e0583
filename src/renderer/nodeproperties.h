// Per-object and per-light render options live in the user properties of scene nodes, one key
// per option. Two tables, one for the object dialog and one for the light dialog, bind each key
// to its kind, default, range and dialog control.
#pragma once

#include "host/color.h"

#include <windows.h>

#include <memory>
#include <variant>
#include <vector>

class INode;
class IColorSwatch;
class ISpinnerControl;

// One key of the node user properties and the dialog control that edits it for the nodes
// selected in the dialog. While its dialog is open the binder remembers the value it shows;
// "unchanged" marks a control the user has not touched since the selected nodes disagreed (or
// since the last reset), so applying it writes nothing.
class NodePropertyBinder {
public:
  enum Kind { intKind = 0, floatKind = 1, boolKind = 2, colorKind = 3 };
  // A value of any kind: an int (booleans too), a float or a colour.
  using Value = std::variant<int, float, Color>;

  explicit NodePropertyBinder(const char* key) : key(key) {}
  virtual ~NodePropertyBinder() = default;
  NodePropertyBinder(const NodePropertyBinder&) = delete;
  NodePropertyBinder& operator=(const NodePropertyBinder&) = delete;

  virtual Kind getKind() const = 0;
  // The node's value, or the default when the key is missing or unreadable.
  virtual Value read(INode* node) const = 0;
  // Stores value, as the kind stores it (clamped to the range, 1 for a positive boolean).
  virtual void write(INode* node, const Value& value) const = 0;
  virtual void setUpControl(HWND dialog) = 0;
  virtual void releaseControl() = 0;
  // Forgets the shown value and disables the control.
  virtual void reset(HWND dialog) = 0;
  // Shows the node's value, or the indeterminate state once the shown nodes disagree.
  virtual void showNode(HWND dialog, INode* node) = 0;
  // Writes the control's value to the node unless "unchanged".
  virtual void applyToNode(HWND dialog, INode* node) = 0;
  // The dialog controls the binder owns: always 1.
  virtual int getControlCount() const { return 1; }
  // The id of control index (0): the spinner, the check box or the swatch.
  virtual int getControlId(int index) const = 0;
  // A message from the binder's control, given once per selected node.
  virtual void controlEvent(HWND dialog, INode* node, UINT message) = 0;

  // The user-property key.
  const char* const key;

protected:
  // Shows value when it is the first, or the indeterminate state when it differs from the
  // first; answers whether the control is to show value itself.
  template <class T>
  bool takeShown(const T& value, T& shown);

  bool hasShown = false;
  bool unchanged = true;
};

// A number of type T, edited in a spinner with its edit box; the spinner is the binder's control.
template <class T, NodePropertyBinder::Kind kind>
class SpinnerPropertyBinder : public NodePropertyBinder {
public:
  SpinnerPropertyBinder(const char* key, T def, T minimum, T maximum, int editId, int spinnerId)
      : NodePropertyBinder(key),
        def(def),
        minimum(minimum),
        maximum(maximum),
        editId(editId),
        spinnerId(spinnerId) {}
  Kind getKind() const override { return kind; }
  Value read(INode* node) const override;
  void write(INode* node, const Value& value) const override;
  void setUpControl(HWND dialog) override;
  void releaseControl() override;
  void reset(HWND dialog) override;
  void showNode(HWND dialog, INode* node) override;
  void applyToNode(HWND dialog, INode* node) override;
  int getControlId(int) const override { return spinnerId; }
  void controlEvent(HWND dialog, INode* node, UINT message) override;

  const T def, minimum, maximum;
  const int editId, spinnerId;

private:
  T shown{};
  ISpinnerControl* spinner = nullptr;
};

using IntPropertyBinder = SpinnerPropertyBinder<int, NodePropertyBinder::intKind>;
using FloatPropertyBinder = SpinnerPropertyBinder<float, NodePropertyBinder::floatKind>;

// A three-state check box that changes only when the dialog flips it.
class BoolPropertyBinder : public NodePropertyBinder {
public:
  BoolPropertyBinder(const char* key, int def, int checkBoxId)
      : NodePropertyBinder(key), def(def), checkBoxId(checkBoxId) {}
  Kind getKind() const override { return boolKind; }
  Value read(INode* node) const override;
  void write(INode* node, const Value& value) const override;
  void setUpControl(HWND) override {}
  void releaseControl() override {}
  void reset(HWND dialog) override;
  void showNode(HWND dialog, INode* node) override;
  void applyToNode(HWND dialog, INode* node) override;
  int getControlId(int) const override { return checkBoxId; }
  void controlEvent(HWND dialog, INode* node, UINT message) override;

  const int def;
  const int checkBoxId;

private:
  int shown = 0;
};

// A colour stored as the text "[r,g,b]", edited in a colour swatch.
class ColorPropertyBinder : public NodePropertyBinder {
public:
  ColorPropertyBinder(const char* key, Color def, int swatchId)
      : NodePropertyBinder(key), def(def), swatchId(swatchId) {}
  Kind getKind() const override { return colorKind; }
  Value read(INode* node) const override;
  void write(INode* node, const Value& value) const override;
  void setUpControl(HWND dialog) override;
  void releaseControl() override;
  void reset(HWND dialog) override;
  void showNode(HWND dialog, INode* node) override;
  void applyToNode(HWND dialog, INode* node) override;
  int getControlId(int) const override { return swatchId; }
  void controlEvent(HWND dialog, INode* node, UINT message) override;

  // A swatch colour of the channels, each clamped to 0..1 (so 1.2 shows as full red).
  static COLORREF toColorRef(const Color& color);

  const Color def;
  const int swatchId;

private:
  Color shown;
  IColorSwatch* swatch = nullptr;
};

class NodePropertyTable {
public:
  // The dialog's fixed controls: the node list, the selection-set combo and "Close".
  static constexpr int nodeListId = 784;
  static constexpr int selectionSetId = 786;
  static constexpr int closeId = 789;

  // Which scene nodes the dialog lists.
  using NodeFilter = bool (*)(INode* node);

  // Owns the binders, in dialog order, and sorts their controls by id.
  NodePropertyTable(std::vector<std::unique_ptr<NodePropertyBinder>> binders, int dialogId,
                    const char* title, NodeFilter filter);
  NodePropertyTable(const NodePropertyTable&) = delete;
  NodePropertyTable& operator=(const NodePropertyTable&) = delete;

  int getBinderCount() const { return static_cast<int>(binders.size()); }
  // Binder index in dialog order; index is not checked.
  NodePropertyBinder* getBinder(int index) const {
    return binders[static_cast<size_t>(index)].get();
  }
  // The binder that owns the control; null when no binder does.
  NodePropertyBinder* findBinder(int controlId) const;

  const int dialogId;
  const char* const title;
  const NodeFilter filter;

  struct ControlEntry {
    int controlId;
    NodePropertyBinder* binder;
  };
  // One entry per binder control, by ascending control id.
  const std::vector<ControlEntry>& getControlTable() const { return controls; }

private:
  std::vector<std::unique_ptr<NodePropertyBinder>> binders;
  std::vector<ControlEntry> controls;
};

// Objects: shown, renderable geometry, shapes and the system object of class (0x92aab38c, 0).
// Lights: every light, hidden or not.
bool isPropertyObject(INode* node);
bool isPropertyLight(INode* node);

// The object dialog's table (dialog 147, 23 binders) and the light dialog's (dialog 151, 6).
std::unique_ptr<NodePropertyTable> makeObjectPropertyTable();
std::unique_ptr<NodePropertyTable> makeLightPropertyTable();
