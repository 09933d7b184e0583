// The material of a node that has none: until the system's own materials take over, a host
// standard material in the node's wire colour.
#pragma once

#include "host/color.h"

class INode;
class Mtl;

// The node's wire colour, each 8-bit component scaled to 0..1.
Color wireColorOf(const INode& node);

// A new material whose diffuse colour is the node's wire colour; the caller owns it and frees it
// with DeleteThis. Null when it cannot be allocated.
Mtl* createDefaultMtl(INode* node);
