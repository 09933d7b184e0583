// What every element of the element table shares: its row, which gives its channel identifier.
// Base is the kind of element the row makes: KeloRenderElement or KeloBakeElement.
#pragma once

#include "elements/kelobakeelement.h"
#include "elements/kelorenderelement.h"
#include "elements/renderelementtable.h"

template <class Base>
class KeloTableElement : public Base {
public:
  KeloTableElement(ClassDesc2* classDesc, const RenderElementRow& row) : Base(classDesc), row(row) {}

  int getChannelId() override { return row.channelId; }

protected:
  const RenderElementRow& row;
};
