// Per-object and per-light render options live in the user properties of scene nodes, one key
// per option. Two tables, one for the object dialog and one for the light dialog, bind each key
// to its kind, default, range and dialog control.
#pragma once

#include "host/color.h"

#include <memory>
#include <vector>

class NodePropertyBinder {
public:
  enum Kind { intKind = 0, floatKind = 1, boolKind = 2, colorKind = 3 };

  explicit NodePropertyBinder(const char* key) : key(key) {}
  virtual ~NodePropertyBinder() = default;
  NodePropertyBinder(const NodePropertyBinder&) = delete;
  NodePropertyBinder& operator=(const NodePropertyBinder&) = delete;

  virtual Kind getKind() const = 0;
  // The dialog controls the binder owns: always 1.
  virtual int getControlCount() const { return 1; }
  // The id of control index (0): the spinner, the check box or the swatch.
  virtual int getControlId(int index) const = 0;

  // The user-property key.
  const char* const key;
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
  int getControlId(int) const override { return spinnerId; }

  const T def, minimum, maximum;
  const int editId, spinnerId;
};

using IntPropertyBinder = SpinnerPropertyBinder<int, NodePropertyBinder::intKind>;
using FloatPropertyBinder = SpinnerPropertyBinder<float, NodePropertyBinder::floatKind>;

class BoolPropertyBinder : public NodePropertyBinder {
public:
  BoolPropertyBinder(const char* key, int def, int checkBoxId)
      : NodePropertyBinder(key), def(def), checkBoxId(checkBoxId) {}
  Kind getKind() const override { return boolKind; }
  int getControlId(int) const override { return checkBoxId; }

  const int def;
  const int checkBoxId;
};

class ColorPropertyBinder : public NodePropertyBinder {
public:
  ColorPropertyBinder(const char* key, Color def, int swatchId)
      : NodePropertyBinder(key), def(def), swatchId(swatchId) {}
  Kind getKind() const override { return colorKind; }
  int getControlId(int) const override { return swatchId; }

  const Color def;
  const int swatchId;
};

class NodePropertyTable {
public:
  // The dialog's fixed controls: the node list, the selection-set combo and "Close".
  static constexpr int nodeListId = 784;
  static constexpr int selectionSetId = 786;
  static constexpr int closeId = 789;

  // Owns the binders, in dialog order, and sorts their controls by id.
  NodePropertyTable(std::vector<std::unique_ptr<NodePropertyBinder>> binders, int dialogId,
                    const char* title);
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

// The object dialog's table (dialog 147, 23 binders) and the light dialog's (dialog 151, 6).
std::unique_ptr<NodePropertyTable> makeObjectPropertyTable();
std::unique_ptr<NodePropertyTable> makeLightPropertyTable();
