// The fur object's creation: pressing the create button makes the fur node at once, as a child
// of the one selected node, and keeps this command mode active until the creation ends. The mode
// references the source node so that deleting it ends the creation.
#pragma once

#include "host/commandmode.h"
#include "host/reference.h"

class INode;

namespace fur {

class KeloFur;

class FurCreateMode final : public CommandMode, public ReferenceMaker {
public:
  // The one creation of the process.
  static FurCreateMode &instance();

  int Class() override { return CREATE_COMMAND; }
  int ID() override { return 0xc78a3abd; }
  // The callback ignores every mouse message: there is nothing to place.
  MouseCallBack *MouseProc(int *numPoints) override;
  void EnterMode() override {}
  void ExitMode() override {}

  int NumRefs() override { return 1; }
  // Every index is the source node.
  RefTargetHandle GetReference(int) override;
  void SetReference(int, RefTargetHandle target) override;
  // Deleting the source node during a creation stops it.
  RefResult NotifyRefChanged(const Interval &changeInt, RefTargetHandle target, PartID &partID,
                             RefMessage message) override;

  // Makes the fur node for the first selected node of ip, opens the new object's rollouts and
  // becomes ip's command mode. A failed allocation leaves no node and ends the creation.
  void begin(Interface *ip);
  // Closes the rollouts, drops the source node and leaves ip's command modes.
  void end(Interface *ip);

  INode *sourceNode() const { return source_; }
  KeloFur *object() const { return fur_; }
  INode *node() const { return node_; }

private:
  class IgnoreMouse final : public MouseCallBack {
  public:
    int proc(HWND, int, int, int, IPoint2) override { return 0; }
  };

  IgnoreMouse mouse_;
  INode *source_ = nullptr;
  Interface *ip_ = nullptr;
  KeloFur *fur_ = nullptr;
  INode *node_ = nullptr;
};

}  // namespace fur
