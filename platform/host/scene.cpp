#include "host/scene.h"

#include "host/coreinterface.h"

#include <cstring>

namespace {

INode *findByName(INode *node, const char *name) {
  if (std::strcmp(node->GetName(), name) == 0) return node;
  for (int i = 0; i < node->NumberOfChildren(); ++i)
    if (INode *found = findByName(node->GetChildNode(i), name)) return found;
  return nullptr;
}

} // namespace

HostScene::HostScene() : root_(new INode("Scene Root")) {
  root_->root_ = true;
  GetCOREInterface()->setRootNode(root_);
}

HostScene::~HostScene() {
  if (GetCOREInterface()->GetRootNode() == root_) GetCOREInterface()->setRootNode(nullptr);
  root_->DeleteThis();
}

INode *HostScene::CreateObjectNode(Object *obj, const char *name, INode *parent) {
  INode *node = new INode(name);
  (parent != nullptr ? parent : root_)->AttachChild(node);
  node->SetObjectRef(obj);
  return node;
}

INode *HostScene::GetINodeByName(const char *name) { return name != nullptr ? findByName(root_, name) : nullptr; }
