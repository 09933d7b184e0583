// What every element of the element table shares: its row, which gives its channel identifier.
#pragma once

#include "elements/kelorenderelement.h"
#include "elements/renderelementtable.h"

class KeloTableElement : public KeloRenderElement {
public:
  KeloTableElement(ClassDesc2* classDesc, const RenderElementRow& row) : KeloRenderElement(classDesc), row(row) {}

  int getChannelId() override { return row.channelId; }

protected:
  const RenderElementRow& row;
};
