// Procedural primitives built as triangle objects from their parameters: a box, a cylinder, a
// plane and a sphere, each with smoothing groups, material ids and map channel 1.
#pragma once

#include "host/triobject.h"

// A cylinder of the radius about the z axis from z = 0 to z = height, with sides (at least 3)
// faces around: two per side quad (diagonal hidden), one per side on each cap. Smoothing group
// 1 and material id 3 on the side, group 2 and id 1 on the bottom cap, group 4 and id 2 on the
// top cap. Channel 1 maps the side with u around (from +x towards +y) and v up, and each cap
// flat with u = x / (2 radius) + 0.5, v = y / (2 radius) + 0.5.
TriObject *CreateCylinderObject(float radius, float height, int sides);

// A box over [-width/2, width/2] x [-length/2, length/2] x [0, height]: 8 vertices, 12 faces,
// two per side with the diagonal edge hidden. Each side has its own smoothing group (bit
// 1 << side) and material id (side + 1), in the order bottom, top, front (-y), right (+x),
// back (+y), left (-x); each side maps the whole 0..1 square of channel 1.
TriObject *CreateBoxObject(float length, float width, float height);

// A plane on z = 0 facing +Z over [-width/2, width/2] x [-length/2, length/2], split into
// widthSegs x lengthSegs squares of two faces each (at least 1 x 1); smoothing group 1,
// material id 0; channel 1 maps u along x and v along y from 0 to 1.
TriObject *CreatePlaneObject(float length, float width, int lengthSegs = 1, int widthSegs = 1);

// A sphere of the radius about the origin with segments (at least 4) around the z axis and
// segments / 2 bands from pole to pole; one smoothing group, material id 0; channel 1 maps u
// around (from +x towards +y) and v from the south pole (0) to the north pole (1).
TriObject *CreateSphereObject(float radius, int segments);
