/*
 * Turns one press, drag and release into a sun node with a target, in one undo step. EnterMode
 * readies a sun with an open rollout, the press gives it nodes, moves shift the target, and the
 * release accepts the step and readies the next sun. Until a node takes the sun, the mode owns it;
 * afterwards the node does, and the rollout must close before either goes.
 */
#include "azurel/suncreatemode.h"

#include "azurel/kelosky.h"
#include "azurel/kelosun.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/graphicswindow.h"
#include "host/hold.h"
#include "host/inode.h"
#include "host/viewexp.h"

#include <cmath>
#include <string>

namespace {

constexpr int maxPoints = 1000;
// A button that comes up closer than this to where it went down made no sun.
constexpr int minimumDrag = 2;

DWORD lightWireColour() {
  const Point3 c = GetUIColor(COLOR_LIGHT_OBJ);
  auto byte = [](float v) { return static_cast<BYTE>(std::lround(v * 255.0f)); };
  return RGB(byte(c.x), byte(c.y), byte(c.z));
}

void placeAt(INode* node, const Point3& p) {
  Matrix3 tm(TRUE);
  tm.SetTrans(p);
  node->SetNodeTM(0, tm);
}

// Asks whether to add a sky map to the environment, and adds it on Yes.
void offerSky() {
  Interface* ip = GetCOREInterface();
  if (MessageBoxA(ip->GetMainHWnd(), "Would you like to automatically add a KeloSky environment map?", "Kelo Sun",
                  MB_YESNO) == IDYES)
    addSkyToEnvironment();
}

} // namespace

SunCreateMode& sunCreateMode() {
  static SunCreateMode mode;
  return mode;
}

MouseCallBack* SunCreateMode::MouseProc(int* numPoints) {
  *numPoints = maxPoints;
  return &mouse;
}

void SunCreateMode::EnterMode() { freshSun(); }

void SunCreateMode::ExitMode() {
  if (!sun) return;
  sun->EndEditParams(GetCOREInterface(), 0, nullptr);
  // Once a node holds the sun, it must not be deleted here.
  if (!sunNode) sun->DeleteThis();
  sun = nullptr;
  sunNode = targetNode = nullptr;
}

void SunCreateMode::freshSun() {
  Interface* ip = GetCOREInterface();
  if (sun) sun->EndEditParams(ip, 0, nullptr);
  sun = static_cast<KeloSun*>(GetKeloSunDesc()->Create(FALSE));
  sunNode = targetNode = nullptr;
  sun->BeginEditParams(ip, BEGIN_EDIT_CREATE, nullptr);
}

void SunCreateMode::dropCreation() {
  if (targetNode) targetNode->DeleteThis();
  if (sunNode) {
    // The sun goes with the node, its only user; the rollout must not outlive it.
    sun->EndEditParams(GetCOREInterface(), 0, nullptr);
    // Cleared so that neither freshSun nor ExitMode touches the sun after its node is gone.
    sun = nullptr;
    sunNode->DeleteThis();
  }
  sunNode = targetNode = nullptr;
  if (theHold.Holding()) theHold.Cancel();
}

void SunCreateMode::undoCreation() {
  dropCreation();
  freshSun();
}

int SunCreateMode::Mouse::proc(HWND, int msg, int point, int, IPoint2 m) {
  Interface* ip = GetCOREInterface();
  ViewExp* view = ip->GetActiveViewExp();
  IPoint2 snapped;
  switch (msg) {
    case MOUSE_POINT:
      if (point == 0) {
        if (!mode.sun) return FALSE;
        // Opened before the first node is made, so that both nodes and their binding fall into one
        // step.
        if (!theHold.Holding()) theHold.Begin();
        mode.sunNode = ip->CreateObjectNode(mode.sun, "KeloSun");
        if (!mode.sunNode) {
          theHold.Cancel();
          return FALSE;
        }
        mode.targetNode = ip->CreateObjectNode(nullptr, (std::string(mode.sunNode->GetName()) + ".Target").c_str());
        ip->BindToTarget(mode.sunNode, mode.targetNode);
        const Point3 p = view->SnapPoint(m, snapped);
        placeAt(mode.sunNode, p);
        // Both nodes start at the same point; from here on only the target follows the mouse.
        placeAt(mode.targetNode, p);
        mode.targetNode->SetWireColor(lightWireColour());
        ip->SelectNode(mode.sunNode);
        mode.start = m;
        return TRUE;
      }
      if (!mode.sunNode) return FALSE;
      {
        const float dx = static_cast<float>(m.x - mode.start.x), dy = static_cast<float>(m.y - mode.start.y);
        // The length is cut to a whole number: a move of (1, 1) is 1.41, becomes 1 and is dropped,
        // while (2, 0) passes.
        if (static_cast<int>(std::sqrt(dx * dx + dy * dy)) < minimumDrag) {
          mode.undoCreation();
          return FALSE;
        }
      }
      placeAt(mode.targetNode, view->SnapPoint(m, snapped));
      ip->RedrawViews(ip->GetTime());
      ip->SelectNode(mode.sunNode);
      // Asked while the undo step is still open; Accept closes it only after the answer.
      offerSky();
      theHold.Accept("Create KeloSun");
      // The placed sun belongs to its node now; the next click places a new one.
      mode.sun->EndEditParams(ip, 0, nullptr);
      // Null before freshSun, which would otherwise close the same rollout a second time.
      mode.sun = nullptr;
      mode.freshSun();
      return FALSE;
    case MOUSE_MOVE:
      if (mode.targetNode) {
        placeAt(mode.targetNode, view->SnapPoint(m, snapped));
        ip->RedrawViews(ip->GetTime());
      }
      return TRUE;
    case MOUSE_PROPCLICK:
      // A sun that no node took survives dropCreation; ExitMode deletes it.
      mode.dropCreation();
      ip->RemoveMode(&mode);
      return FALSE;
    case MOUSE_ABORT:
      mode.undoCreation();
      return FALSE;
    case MOUSE_FREEMOVE:
      view->SnapPoint(m, snapped);
      return TRUE;
    default:
      return TRUE;
  }
}
