#include "furcreatemode.h"

#include "furparamids.h"
#include "kelofur.h"

#include "host/animatable.h"
#include "host/coreinterface.h"
#include "host/inode.h"
#include "host/paramblock.h"

#include <new>

namespace fur {

FurCreateMode &FurCreateMode::instance() {
  static FurCreateMode mode;
  return mode;
}

MouseCallBack *FurCreateMode::MouseProc(int *numPoints) {
  *numPoints = 0;
  return &mouse_;
}

RefTargetHandle FurCreateMode::GetReference(int) { return source_; }

void FurCreateMode::SetReference(int, RefTargetHandle target) { source_ = static_cast<INode *>(target); }

RefResult FurCreateMode::NotifyRefChanged(const Interval &, RefTargetHandle, PartID &, RefMessage message) {
  if (message == REFMSG_TARGET_DELETED && ip_ != nullptr) ip_->StopCreating();
  return REF_SUCCEED;
}

void FurCreateMode::begin(Interface *ip) {
  ip->SuspendSetKeyMode();
  ip_ = ip;
  // Nodes belong to the scene tree: dropping the reference must not free the old source.
  ReplaceReference(0, ip->GetSelNode(0), FALSE);
  try {
    fur_ = new KeloFur();
  } catch (const std::bad_alloc &) {
    ip->StopCreating();
    return;
  }
  node_ = ip->CreateObjectNode(fur_);
  if (node_ == nullptr) {
    fur_->DeleteThis();
    fur_ = nullptr;
    ip->StopCreating();
    return;
  }
  // Attached first: the transform is kept relative to the parent, and the fur starts where the
  // source object is.
  const Matrix3 sourceTM = source_->GetObjectTM(ip->GetTime());
  source_->AttachChild(node_);
  node_->SetNodeTM(0, sourceTM);
  ip->SelectNode(node_, 1);
  fur_->GetParamBlock(paramsBlockId)->SetValue(fur::sourceNode, 0, source_, 0);
  fur_->BeginEditParams(ip, BEGIN_EDIT_CREATE, nullptr);
  ip->PushCommandMode(this);
}

void FurCreateMode::end(Interface *ip) {
  ip->ResumeSetKeyMode();
  if (fur_ != nullptr) fur_->EndEditParams(ip, END_EDIT_REMOVEUI, nullptr);
  ReplaceReference(0, nullptr, FALSE);
  ip_ = nullptr;
  fur_ = nullptr;
  node_ = nullptr;
  ip->RemoveMode(this);
}

}  // namespace fur
