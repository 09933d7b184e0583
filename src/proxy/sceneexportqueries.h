// What scene-export scripts ask of the host beside the mesh blocks (scenemeshwriter.h): validity
// intervals of a node's object and transform, instancing, and conversions to scene units.
#pragma once

#include "host/interval.h"

class INode;

// The validity that the object of node's world state at t (hidden nodes included) reports for t.
Interval nodeMeshValidity(INode* node, TimeValue t);
// From forever, what the host narrows while it computes node's object transform after space warps
// at t.
Interval nodeTMValidity(INode* node, TimeValue t);
// Whether the world states of both nodes at t hold the very same object.
bool nodeIsInstanceOf(INode* a, INode* b, TimeValue t);
// x millimetres in scene units: x times 0.001f over the master scale in metres.
float convertFromMillimetres(float x);
// 1 / s^2 in double precision for a master scale of s metres.
float photoLightScale();
