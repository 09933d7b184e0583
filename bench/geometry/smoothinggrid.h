// A 1M-triangle host mesh for the normal benchmarks: 708 x 708 quads, two triangles each, in four
// smoothing groups by quadrant with one face in 64 in two neighbouring groups, so that vertices
// have one normal, split normals and merged groups.
#pragma once

#include "host/mesh.h"

Mesh smoothingGrid();
