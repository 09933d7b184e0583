#include "host/exclist.h"

#include <algorithm>

int ExclList::FindNode(INode *node) const {
  auto it = std::find(nodes_.begin(), nodes_.end(), node);
  return it == nodes_.end() ? -1 : static_cast<int>(it - nodes_.begin());
}

int ExclList::AddNode(INode *node) {
  if (node == nullptr) return -1;
  int found = FindNode(node);
  if (found >= 0) return found;
  nodes_.push_back(node);
  return Count() - 1;
}

void ExclList::RemoveNode(int i) {
  if (i >= 0 && i < Count()) nodes_.erase(nodes_.begin() + i);
}
