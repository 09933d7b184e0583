/*
 * Chooses a node's drawing colour and hit-tests an object by running its own drawing with the
 * window in pick mode.
 */
#include "proxy/objectviewport.h"

#include "host/graphicswindow.h"
#include "host/inode.h"
#include "host/viewexp.h"

Point3 nodeViewportColour(INode* node) {
  if (node->IsFrozen()) return GetUIColor(COLOR_FREEZE);
  if (node->Selected()) return GetUIColor(COLOR_SELECTION);
  const DWORD wire = node->GetWireColor();
  return Point3(GetRValue(wire) / 255.0f, GetGValue(wire) / 255.0f, GetBValue(wire) / 255.0f);
}

int hitTestDrawing(ViewExp& view, int type, int crossing, IPoint2* p,
                   const std::function<void(GraphicsWindow&)>& draw) {
  GraphicsWindow& gw = *view.getGW();
  HitRegion region;
  MakeHitRegion(region, type, crossing, 4, p);
  const DWORD limits = gw.getRndLimits();
  gw.setRndLimits(limits | GW_PICK);
  gw.setHitRegion(&region);
  // Cleared before drawing, or a hit left by an earlier test would be reported for this object.
  gw.clearHitCode();
  draw(gw);
  gw.setRndLimits(limits);
  return type == HITTYPE_POINT || crossing ? gw.checkHitCode() : 1;
}
