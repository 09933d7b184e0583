// What objects that draw themselves in the viewports share: the colour a node is drawn in, and
// the hit test that runs an object's own drawing in pick mode. The proxy object and the plug-ins'
// objects use them, so that selection looks and picks alike everywhere.
#pragma once

#include "foundation/quilmarexport.h"
#include "host/point.h"

#include <functional>

class GraphicsWindow;
class INode;
class ViewExp;

// The freeze colour when node is frozen, else the selection colour when it is selected, else its
// wire colour.
QUILMAR_EXPORT Point3 nodeViewportColour(INode* node);

// Runs draw on view's graphics window in pick mode, with a hit region of type and crossing around
// p and a 4-pixel tolerance, then restores the window's render limits. The hit for a point region
// or a crossing selection; 1 for a window selection, which the host decides by boxes.
QUILMAR_EXPORT int hitTestDrawing(ViewExp& view, int type, int crossing, IPoint2* p,
                                  const std::function<void(GraphicsWindow&)>& draw);
