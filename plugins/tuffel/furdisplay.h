// How a fur object shows itself in a viewport: an icon of one size on screen at the object's
// position (a filled square with its sides, diagonals, a stem and four tuft strokes), the label
// "KeloFur" over it, and the preview strands in world space, all in the node's viewport colour.
#pragma once

#include "host/box3.h"
#include "host/interval.h"
#include "host/matrix3.h"

class INode;
class ViewExp;

namespace fur {

class FurPreview;

// The icon's frame at t: node's object transform without its scale, scaled uniformly (its
// translation kept) by the viewport's non-scaling object size times its world width at the
// object / 360.
Matrix3 furIconFrame(TimeValue t, INode *node, ViewExp &view);
// The icon's box, (-40, -40, 0) to (40, 40, 40) in icon units.
Box3 furIconBox();
// The world box of the icon and its label at t: the icon box in its frame, widened around the
// object's position by half the label's larger side in pixels.
Box3 furIconWorldBox(TimeValue t, INode *node, ViewExp &view);
// Draws the icon, the label and preview's strands for node in view's graphics window.
void drawFur(TimeValue t, INode *node, ViewExp &view, const FurPreview &preview);

}  // namespace fur
