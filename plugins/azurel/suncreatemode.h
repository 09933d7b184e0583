// The targeted creation of suns: one click and drag makes a sun node where the button went down
// and its target where it came up, then offers a sky map for the environment.
#pragma once

#include "host/commandmode.h"

class INode;
class KeloSun;

class SunCreateMode final : public CommandMode {
public:
  static constexpr int modeId = 116608;

  int Class() override { return CREATE_COMMAND; }
  int ID() override { return modeId; }
  // Up to 1000 points.
  MouseCallBack* MouseProc(int* numPoints) override;
  // Makes a fresh sun and opens its rollout for creation.
  void EnterMode() override;
  // Closes the rollout and drops a sun that no node took.
  void ExitMode() override;

  // The sun that the next click places; null outside the mode.
  KeloSun* pendingSun() const { return sun; }

private:
  // The mouse procedure: point 0 makes the nodes, moves drag the target, point 1 ends.
  class Mouse final : public MouseCallBack {
  public:
    explicit Mouse(SunCreateMode& mode) : mode(mode) {}
    int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) override;

  private:
    SunCreateMode& mode;
  };

  // Deletes the nodes made so far (the sun goes with its node) and cancels the undo step.
  void dropCreation();
  // The same, then starts again with a fresh sun.
  void undoCreation();
  void freshSun();

  Mouse mouse{*this};
  KeloSun* sun = nullptr;
  INode* sunNode = nullptr;
  INode* targetNode = nullptr;
  IPoint2 start;
};

// The creation mode that KeloSun's class descriptor pushes.
SunCreateMode& sunCreateMode();
