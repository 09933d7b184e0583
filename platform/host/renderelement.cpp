/*
 * Keeps a list of distinct elements in the order appended, checking the index on lookup and
 * scanning for duplicates on append.
 */
#include "host/renderelement.h"

#include <algorithm>

IRenderElement *RenderElementMgr::GetRenderElement(int i) {
  return i >= 0 && i < NumRenderElements() ? elements_[static_cast<size_t>(i)] : nullptr;
}

BOOL RenderElementMgr::AppendRenderElement(IRenderElement *element) {
  if (element == nullptr || std::find(elements_.begin(), elements_.end(), element) != elements_.end())
    return FALSE;
  elements_.push_back(element);
  return TRUE;
}
