// The render elements of a texture bake: the bake elements of the node being baked, each given a
// bitmap of the bake size to render into for as long as the holder lives.
#pragma once

#include "host/renderelement.h"

class NodeBakeProperties;

inline const Interface_ID bakeBitmapHolderId(0x4c483d57, 0x71966442);

class BakeBitmapHolder final : public IRenderElementMgr, public BaseInterface {
public:
  // Gives every bake element, the last first, a new 16-bit bitmap of width x height (each taken
  // as a 16-bit value) with an alpha channel.
  BakeBitmapHolder(NodeBakeProperties& properties, int width, int height);
  // Takes the bitmaps back from the elements, the last first, and deletes them.
  ~BakeBitmapHolder() override;
  BakeBitmapHolder(const BakeBitmapHolder&) = delete;
  BakeBitmapHolder& operator=(const BakeBitmapHolder&) = delete;

  int NumRenderElements() override;
  // The bake element i; null out of range.
  IRenderElement* GetRenderElement(int i) override;
  Interface_ID GetID() override { return bakeBitmapHolderId; }
  // The holder itself for bakeBitmapHolderId, through either of its parts; null for any other id.
  BaseInterface* GetInterface(Interface_ID id) override;

private:
  NodeBakeProperties& properties;
};
