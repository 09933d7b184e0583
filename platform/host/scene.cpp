/*
 * Owns a node tree and, beside it, a list of references to targets the tree need not hold.
 * Construction makes the scene current in the core interface; destruction withdraws it only where
 * the interface still points to it, and does so before the tree is freed. New nodes are attached
 * under a parent at once and found again by a depth-first search on names.
 */
#include "host/scene.h"

#include "host/coreinterface.h"

#include <cstring>
#include <vector>

namespace {

INode *findByName(INode *node, const char *name) {
  if (std::strcmp(node->GetName(), name) == 0) return node;
  for (int i = 0; i < node->NumberOfChildren(); ++i)
    if (INode *found = findByName(node->GetChildNode(i), name)) return found;
  return nullptr;
}

} // namespace

// References what the scene keeps beside its node tree.
class HostScene::Keeper : public ReferenceMaker {
public:
  int NumRefs() override { return static_cast<int>(targets_.size()); }
  RefTargetHandle GetReference(int i) override { return targets_[static_cast<size_t>(i)]; }
  void SetReference(int i, RefTargetHandle target) override { targets_[static_cast<size_t>(i)] = target; }
  void add(ReferenceTarget *target) {
    // The empty slot must come first: SetReference writes to an existing index and does not grow
    // the list.
    targets_.push_back(nullptr);
    ReplaceReference(NumRefs() - 1, target);
  }
  void clear() {
    // References are dropped while their slots still exist; with the list emptied first, NumRefs
    // would be 0 and the targets would keep a dependent.
    DeleteAllRefs();
    targets_.clear();
  }

private:
  std::vector<RefTargetHandle> targets_;
};

HostScene::HostScene() : root_(new INode("Scene Root")), keeper_(std::make_unique<Keeper>()) {
  root_->root_ = true;
  GetCOREInterface()->setRootNode(root_);
  GetCOREInterface()->setCurrentScene(this);
}

HostScene::~HostScene() {
  Interface *core = GetCOREInterface();
  if (core->currentScene() == this) {
    core->setCurrentScene(nullptr);
    core->setRenderViewNode(nullptr);
  }
  if (core->GetRootNode() == root_) core->setRootNode(nullptr);
  keeper_.reset();
  root_->DeleteThis();
}

void HostScene::keep(ReferenceTarget *target) {
  if (target != nullptr) keeper_->add(target);
}

void HostScene::dropKept() { keeper_->clear(); }

INode *HostScene::CreateObjectNode(Object *obj, const char *name, INode *parent) {
  INode *node = new INode(name);
  (parent != nullptr ? parent : root_)->AttachChild(node);
  node->SetObjectRef(obj);
  return node;
}

INode *HostScene::GetINodeByName(const char *name) { return name != nullptr ? findByName(root_, name) : nullptr; }
