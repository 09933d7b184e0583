// A node's texture-bake settings, which the node hands out through GetInterface.
#pragma once

#include "host/baseinterface.h"

#include <vector>

class BakeElement;

inline const Interface_ID NODE_BAKE_PROPERTIES_INTERFACE(0x3e5d0f38, 0x37e500ac);

class NodeBakeProperties : public BaseInterface {
public:
  Interface_ID GetID() override { return NODE_BAKE_PROPERTIES_INTERFACE; }
  // How far, in pixels, the bake extends each face's edges into the empty texture around it
  // (2 unless set).
  int GetBakeMargin() const { return margin_; }
  void SetBakeMargin(int pixels) { margin_ = pixels; }
  // The map channel the bake unwraps into (1 unless set).
  int GetBakeMapChannel() const { return mapChannel_; }
  void SetBakeMapChannel(int channel) { mapChannel_ = channel; }
  // The node's bake outputs, in order; the properties do not own them. Null out of range.
  int GetNBakeElements() const { return static_cast<int>(elements_.size()); }
  BakeElement *GetBakeElement(int i) const {
    return i >= 0 && i < GetNBakeElements() ? elements_[static_cast<size_t>(i)] : nullptr;
  }
  void AddBakeElement(BakeElement *element) { elements_.push_back(element); }

private:
  int margin_ = 2;
  int mapChannel_ = 1;
  std::vector<BakeElement *> elements_;
};
